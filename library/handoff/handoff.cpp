/*
 * Hands a download batch to an external tool. The batch is written as a record file with one
 * record per movie, and then a bridge program is started to carry it on. handoffRecord joins the
 * encoded URL with a target that depends on the tool, and writeHandoffFile collects those records
 * in order. submitHandoff writes the file first and only then starts the bridge, raises the
 * windows and shows the message, so the bridge is never started without a complete file.
 */
#include "library/handoff/handoff.h"
#include "zorvane/common/ignoringerrors.h"
#include "zorvane/common/paths.h"
#include "zorvane/common/records.h"
#include "zorvane/platform/desktop.h"
#include "zorvane/platform/messageboxes.h"

namespace zv {

QString handoffFilePath(const QString& folder)
{
    return folderFile(folder, QStringLiteral("tmptool.txt"));
}

QString bridgeProgramPath(const QString& folder)
{
    return folderFile(folder, programFileName(QStringLiteral("trevic.exe")));
}

QString handoffUrl(const QString& url)
{
    QString out;
    out.reserve(url.size());
    // For example a"b becomes a%22b and a,b stays a,b.
    for (const QChar c : url) {
        if (c == QLatin1Char('"'))
            out += QLatin1String("%22");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("%0D");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("%0A");
        else
            out += c;
    }
    return out;
}

QString handoffRecord(const DownloadItem& item, const QString& targetDir, int tool)
{
    const QString dir = withTrailingSlash(targetDir);
    // For example, targetDir "D:/m" with tool 0 gives "D:/m/a.swf" for file a.swf; any other tool
    // gives "D:/m/".
    const QString target = tool == toolNetAnts ? dir + item.FileName : dir;
    return handoffUrl(item.Url) + QLatin1Char(',') + target;
}

bool writeHandoffFile(const QString& path, const QList<DownloadItem>& items, const QString& targetDir, int tool)
{
    // One field per record. A field with a double quote or a line break is
    // refused by the writer; after the URL's encoding only a target can hold one.
    QList<QStringList> records;
    records.reserve(items.size());
    for (const DownloadItem& item : items)
        records.append(QStringList{handoffRecord(item, targetDir, tool)});
    return writeRecordFile(path, records);
}

QString handoffMessage(int tool)
{
    if (tool == toolNetAnts)
        return QStringLiteral("下载任务向网络蚂蚁提交！") + QChar(10) + QStringLiteral("先打开网络蚂蚁，否则提交不成功！");
    return QStringLiteral("下载任务向网际快车提交！") + QChar(10) + QStringLiteral("先打开网际快车，否则提交不成功！");
}

bool submitHandoff(const HandoffSubmission& submission, Desktop& desktop, MessageBoxes& messages)
{
    if (!writeHandoffFile(submission.handoffPath, submission.items, submission.targetDir, submission.tool))
        return false;

    std::optional<TaskId> task;
    // A failed start is ignored: task stays empty and the activation by task id is skipped.
    ignoringErrors([&] { task = desktop.startProgram(submission.bridgePath, 1); });
    if (task)
        ignoringErrors([&] { desktop.activateByTaskId(*task); });
    // The main window is raised after the bridge, so it ends in front.
    ignoringErrors([&] { desktop.activateByTitle(submission.mainWindowCaption); });
    ignoringErrors([&] {
        messages.msgBox(handoffMessage(submission.tool), mb::Information | mb::OkOnly, handoffMessageTitle);
    });
    // True once the file is written, even if the start, the activations or the message failed.
    return true;
}

} // namespace zv
