#include "core/mflashdefdll.h"
#include "zorvane/common/paths.h"
#include <QFileInfo>
#include <dlfcn.h>

namespace zv {

namespace {
QString& folderOverride()
{
    static QString folder;
    return folder;
}
} // namespace

QString libraryFolder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

QString libraryDataFolder()
{
    return dataFolder(libraryFolder());
}

void setLibraryFolderForTesting(const QString& folder)
{
    folderOverride() = folder;
}

} // namespace zv
