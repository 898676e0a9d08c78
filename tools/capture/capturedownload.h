#pragma once
#include <QStringList>

namespace zv {

// zorvane-capture download: args are the words after "download"
// ([--live] PAGE DIR). Scans PAGE and saves every movie into DIR by the
// direct-download rules (error pages, cut and empty answers never saved), with
// a progress bar when stderr is a terminal. An existing file is never
// replaced: a movie whose name is taken is saved as name-2.swf, name-3.swf
// ... Prints the path each movie was saved under on stdout and names each
// failure on stderr. Returns 0 when every movie was saved, 1 when any failed,
// 2 for bad arguments, a DIR that is not a directory or an unreadable page.
int captureDownload(const QStringList& args);

} // namespace zv
