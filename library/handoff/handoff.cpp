#include "handoff/handoff.h"
#include "zorvane/common/codepage.h"
#include "zorvane/common/paths.h"
#include "zorvane/platform/desktop.h"
#include "zorvane/platform/messageboxes.h"
#include <QSaveFile>
#include <exception>

namespace zv {

namespace {

bool breaksRecord(const QString& text)
{
    return text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

QString withTrailingSlash(const QString& dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// One step of the submission whose failure does not stop it.
template <typename Step>
void ignoringErrors(Step&& step)
{
    try {
        step();
    } catch (const std::exception&) {
        // Starting and activating may fail; the submission goes on.
    }
}

} // namespace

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
    const QString target = tool == toolNetAnts ? dir + item.FileName : dir;
    return handoffUrl(item.Url) + QLatin1Char(',') + target;
}

bool writeHandoffFile(const QString& path, const QList<DownloadItem>& items, const QString& targetDir, int tool)
{
    QString text;
    for (const DownloadItem& item : items) {
        const QString record = handoffRecord(item, targetDir, tool);
        if (breaksRecord(record))
            return false; // only the target can still hold one
        text += QLatin1Char('"') + record + QLatin1Char('"') + QLatin1String("\r\n");
    }
    const auto bytes = codepage::encode(text);
    if (!bytes)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(*bytes) != bytes->size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QString handoffMessage(int tool)
{
    if (tool == toolNetAnts)
        return QStringLiteral("下载任务向网络蚂蚁提交！") + QChar(10) + QStringLiteral("先打开网络蚂蚁，否则提交不成功！");
    return QStringLiteral("下载任务向网际快车提交！") + QChar(10) + QStringLiteral("先打开网际快车，否则提交不成功！");
}

bool submitHandoff(const HandoffSubmission& submission, Desktop* desktop, MessageBoxes* messages)
{
    if (!writeHandoffFile(submission.handoffPath, submission.items, submission.targetDir, submission.tool))
        return false;

    std::optional<TaskId> task;
    if (desktop) {
        ignoringErrors([&] { task = desktop->startProgram(submission.bridgePath, 1); });
        if (task)
            ignoringErrors([&] { desktop->activateByTaskId(*task); });
        ignoringErrors([&] { desktop->activateByTitle(submission.mainWindowCaption); });
    }
    if (messages)
        ignoringErrors([&] {
            messages->msgBox(handoffMessage(submission.tool), mb::Information | mb::OkOnly, handoffMessageTitle);
        });
    return true;
}

} // namespace zv
