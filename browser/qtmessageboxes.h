#pragma once
#include "zorvane/platform/messageboxes.h"

namespace zv {

// Message boxes as Qt shows them, for the browser's alerts and menu errors.
class QtMessageBoxes : public MessageBoxes {
public:
    int msgBox(const QString& text, int style, const QString& title) override;
};

} // namespace zv
