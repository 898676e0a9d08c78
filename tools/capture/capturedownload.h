#pragma once
#include <QStringList>

namespace zv {

// zorvane-capture download: args are the words after "download"
// (PAGE DIR, and --live when given). Returns the exit status.
int captureDownload(const QStringList& args);

} // namespace zv
