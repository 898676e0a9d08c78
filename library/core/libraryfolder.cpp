/*
 * Asks the dynamic loader which file holds this function's code and returns that file's canonical
 * folder, or empty when the loader cannot tell.
 */
#include "library/core/mflashdefdll.h"
#include "zorvane/common/paths.h"
#include <QFileInfo>
#include <dlfcn.h>

namespace zv {

QString libraryFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

} // namespace zv
