#pragma once
#include <QString>
#include <QtGlobal>

namespace zv {

// The download method chosen in the main window (mintDlTool). The numbers are
// those the setting stores and the hand-off file's tool takes.
enum class DownloadTool : qint16 { NetAnts = 0, FlashGet = 1, Direct = 2 };

// The stored setting: "0", "1" or "2"; anything else (empty, text, out of
// range, too large for 16 bits) is direct download, like the default.
DownloadTool downloadToolFromSetting(const QString& stored);
QString downloadToolSetting(DownloadTool tool);

// NetAnts and FlashGet get the movies through the hand-off file.
inline bool isHandOffTool(DownloadTool tool)
{
    return tool == DownloadTool::NetAnts || tool == DownloadTool::FlashGet;
}

} // namespace zv
