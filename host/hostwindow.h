#pragma once
#include "capturedpage.h"
#include <QString>
#include <functional>

namespace zv {

class frmZorvaneDLL;

// Runs in the detached process: opens the Zorvane main window on the page and,
// once its list is filled, appends the capture to $ZORVANE_HOST_LOG (when
// set), writes the answer for the browser to answerFd, closing it, and then
// calls whenListed (when given). The page's cookies (in memory only) go with
// the window's downloads. Returns when the window is closed. beforeShow, when
// given, sees the window made and not yet shown; an error it throws is
// answered as the window's own.
int showCaptureWindow(const CapturedPage& page, const QString& program, int& answerFd,
                      const std::function<void(frmZorvaneDLL&)>& whenListed = {},
                      const std::function<void(frmZorvaneDLL&)>& beforeShow = {});

// zorvane-host-window, started by zorvane-host only: the page (the
// extension's message without its cookies, checked again here) on stdin, the
// browser's cookies for its movies (a JSON array, checked as the host checks
// them) on file descriptor 4, the answer for the browser to file descriptor 3
// once the list is filled. whenListed and beforeShow as for showCaptureWindow.
int captureWindowMain(const std::function<void(frmZorvaneDLL&)>& whenListed = {},
                      const std::function<void(frmZorvaneDLL&)>& beforeShow = {});

} // namespace zv
