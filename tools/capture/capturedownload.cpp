#include "capturedownload.h"
#include <cstdio>

namespace zv {

int captureDownload(const QStringList& args)
{
    Q_UNUSED(args);
    std::fputs("zorvane-capture: download is not available yet\n", stderr);
    return 2;
}

} // namespace zv
