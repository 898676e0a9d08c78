#pragma once
#include "zorvane/platform/messageboxes.h"

namespace zv {

// The system's message boxes as Qt message boxes. The style value is read as
// the sum of a button set (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel), an icon (16 error, 32 question,
// 48 warning, 64 information) and a default button (0 first, 256 second,
// 512 third). The box is modal over the active window.
class QtMessageBoxes : public MessageBoxes {
public:
    // Returns 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
    int msgBox(const QString& text, int style, const QString& title) override;
};

} // namespace zv
