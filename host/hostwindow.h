#pragma once
#include "capturedpage.h"
#include <QString>

namespace zv {

// Runs in the detached process: opens the Zorvane main window on the page and,
// once its list is filled, appends the capture to $ZORVANE_HOST_LOG (when
// set) and writes the answer for the browser to answerFd, closing it. Returns
// when the window is closed.
int showCaptureWindow(const CapturedPage& page, const QString& program, int& answerFd);

} // namespace zv
