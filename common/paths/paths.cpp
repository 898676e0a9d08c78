#include "zorvane/common/paths.h"

namespace zv {

QString withTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString folderFile(const QString& folder, const QString& fileName)
{
    return withTrailingSlash(folder) + fileName;
}

QString programFileName(const QString& name)
{
    QString mapped = name.toLower();
    if (mapped.endsWith(QLatin1String(".exe")))
        mapped.chop(4);
    return mapped;
}

} // namespace zv
