#pragma once
#include <QStringList>

namespace zv {

// zorvane-capture download: args are the words after "download"
// ([--live] PAGE DIR). Scans PAGE and saves every movie into DIR by the
// direct-download rules (each file replaced only when complete, error pages
// and empty answers never saved), with a progress bar when stderr is a
// terminal. Prints the path of each saved file on stdout and names each
// failure on stderr. Returns 0 when every movie was saved, 1 when any failed,
// 2 for bad arguments, a DIR that is not a directory or an unreadable page.
int captureDownload(const QStringList& args);

} // namespace zv
