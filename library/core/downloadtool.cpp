/*
 * Converts the download tool to and from its stored text; unparsable or out-of-range text, such as
 * "3", falls back to Direct.
 */
#include "library/core/downloadtool.h"

namespace zv {

DownloadTool downloadToolFromSetting(const QString& stored)
{
    bool ok = false;
    const int value = stored.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 2)
        return DownloadTool::Direct;
    return static_cast<DownloadTool>(value);
}

QString downloadToolSetting(DownloadTool tool)
{
    return QString::number(static_cast<int>(tool));
}

} // namespace zv
