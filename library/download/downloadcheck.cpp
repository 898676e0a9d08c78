/*
 * Checks the ticked rows before a download and builds the batch. Any failing check shows its box
 * and returns a result with only a focus set, so the caller gets no batch. Rows are checked in
 * list order first, then the empty selection and the save folder. Duplicate names and existing
 * files come last, and only for tools that use the names.
 */
#include "library/download/downloadcheck.h"
#include "zorvane/common/paths.h"
#include "zorvane/common/records.h"
#include "zorvane/common/text.h"

#include "zorvane/platform/messageboxes.h"

namespace zv {

namespace {

// A result with no batch; focus tells the caller where to put the focus.
DownloadCheckResult ended(CheckFocus focus)
{
    DownloadCheckResult result;
    result.focus = focus;
    return result;
}

} // namespace

QString downloadTargetDir(const QString& savePath)
{
    return withTrailingSlash(savePath);
}

bool isAcceptableFileName(const QString& name)
{
    // Rejects ".", ".." and any slash or backslash, so a name cannot leave the target folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('/'));
}

DownloadCheckResult checkDownload(const QList<MovieRow>& rows, int mintDlTool,
                                  const QString& gstrSavePath, MessageBoxes& boxes,
                                  const std::function<bool(const QString&)>& fileExists)
{
    const int ok = mb::Information | mb::OkOnly;
    // Tools 0 and 1 hand the movies off and need addresses that start with "http" in any case
    // after trimming, so "HTTPS" passes too.
    const bool handOff = mintDlTool == 0 || mintDlTool == 1;
    // Tools 0 and 2 use the names; tool 1 skips the name, duplicate and existing-file checks.
    const bool usesNames = mintDlTool != 1; // FlashGet does not use the names

    QList<DownloadItem> items;
    items.reserve(rows.size());
    for (const MovieRow& row : rows) {
        if (!row.checked)
            continue;
        if (handOff && !trimSpaces(row.url).toUpper().startsWith(QLatin1String("HTTP"))) {
            boxes.msgBox(QStringLiteral("无效的目标URL！"), ok, downloadTitle);
            return ended(CheckFocus::List);
        }
        const QString name = trimSpaces(row.name);
        if (usesNames) {
            if (name.isEmpty()) {
                boxes.msgBox(QStringLiteral("文件名不能空！"), ok, downloadTitle);
                return ended(CheckFocus::List);
            }
            // NetAnts gets the name inside a quoted hand-off record, which
            // cannot hold a double quote, a line break or a NUL.
            const bool fitsHandOff = isWritableField(name) && !name.contains(QChar(0));
            // The quoted-record check applies only to tool 0.
            if (!isAcceptableFileName(name) || (mintDlTool == 0 && !fitsHandOff)) {
                boxes.msgBox(QStringLiteral("文件命名不正确！"), ok, downloadTitle);
                return ended(CheckFocus::List);
            }
        }
        // The name is stored trimmed; the address is kept exactly as the row holds it.
        items.append(DownloadItem{name, row.url});
    }

    if (items.isEmpty()) {
        boxes.msgBox(QStringLiteral("没有选择要下载的文件！"), ok, downloadTitle);
        return ended(CheckFocus::Nothing);
    }
    if (gstrSavePath.isEmpty()) {
        boxes.msgBox(QStringLiteral("没有选择文件保存目录！"), ok, downloadTitle);
        return ended(CheckFocus::Nothing);
    }
    const QString targetDir = downloadTargetDir(gstrSavePath);

    if (usesNames) {
        // Every pair is compared, case-sensitively, so "a.swf" and "A.swf" both pass.
        for (qsizetype i = 0; i + 1 < items.size(); ++i) {
            for (qsizetype j = i + 1; j < items.size(); ++j) {
                if (items.at(j).FileName == items.at(i).FileName) {
                    // Either button ends the command.
                    boxes.msgBox(QStringLiteral("文件名称不能相同"), mb::Information | mb::OkCancel,
                                 downloadTitle);
                    return ended(CheckFocus::List);
                }
            }
        }
        // Each existing file gets its own question; the first answer other than Yes ends the
        // command, and Yes to all lets it go on.
        for (const DownloadItem& item : items) {
            if (!fileExists(targetDir + item.FileName))
                continue;
            const int answer = boxes.msgBox(QStringLiteral("文件") + item.FileName + QStringLiteral("已经存在，覆盖吗？"),
                                            mb::Information | mb::YesNo, downloadTitle);
            if (answer != mb::Yes)
                return ended(CheckFocus::List);
        }
    }

    DownloadCheckResult result;
    result.batch = DownloadBatch{items, targetDir};
    return result;
}

} // namespace zv
