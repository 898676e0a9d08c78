#pragma once
#include <QString>

namespace zv {

// Style values and answers of the system's message boxes.
namespace mb {
enum Style : int { OkOnly = 0, OkCancel = 1, YesNo = 4, Critical = 16, Information = 64 };
enum Answer : int { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
} // namespace mb

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Shows a modal message box; returns the button pressed (mb::Answer).
    virtual int msgBox(const QString& text, int style, const QString& title) = 0;
};

} // namespace zv
