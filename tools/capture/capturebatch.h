#pragma once
#include "captureoptions.h"

namespace zv {

// Runs zorvane-capture list or download as options say: the one page, or
// each page of the collection, up to options.jobs at once (each on a thread
// of its own; the page engine of --live reads one page at a time on this
// thread). A page that fails does not stop the others. Returns the exit
// status: 0 when every page was read and every movie saved (or found saved
// whole), 1 when any failed, 2 for a DIR that is not a directory, a page list
// or manifest that cannot be read, an aria2 that refuses the secret, and for
// the one page of the one-page form when it cannot be read.
int runCapture(const CaptureOptions& options);

} // namespace zv
