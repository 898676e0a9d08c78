#include "zorvane/common/paths.h"

namespace zv {

QString folderFile(const QString& folder, const QString& fileName)
{
    if (folder.endsWith(QLatin1Char('/')))
        return folder + fileName;
    return folder + QLatin1Char('/') + fileName;
}

QString programFileName(const QString& name)
{
    QString mapped = name.toLower();
    if (mapped.endsWith(QLatin1String(".exe")))
        mapped.chop(4);
    return mapped;
}

} // namespace zv
