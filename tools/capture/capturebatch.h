#pragma once
#include "captureoptions.h"
#include "zorvane/common/cookies.h"
#include <QList>
#include <QString>
#include <atomic>
#include <optional>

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

class CaptureOutput;
class PageList;

// The cookies of the run's --load-cookies file (none without one). False,
// after printing the error, when the file cannot be read.
bool readRunCookies(const CaptureOptions& options, QList<Cookie>& cookies);

// The next page of a run: the one page of options (once), or the next
// address of its list. output hears of each page started, of each line that
// is no address (it fails alone) and of a list that cannot be read on (then
// listFailed is set). nullopt when there are no more. Safe from several
// workers at once when list is.
std::optional<QString> nextPageOfRun(const CaptureOptions& options, PageList& list, CaptureOutput& output,
                                     std::atomic<bool>& onePageTaken, std::atomic<bool>& listFailed);

} // namespace zv
