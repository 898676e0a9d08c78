#pragma once
#include "library/core/movierow.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zv {

class MessageBoxes;

// Title of every box of the download command and the direct download run.
inline const QString downloadTitle = QStringLiteral("文件下载");

// The batch the checks let through: the ticked rows in list order and the
// target directory (the favorite's directory with a "/" at its end).
struct DownloadBatch {
    QList<DownloadItem> items;
    QString targetDir;
};

// Where the keyboard focus goes when the checks end the command.
enum class CheckFocus { Nothing, List };

struct DownloadCheckResult {
    std::optional<DownloadBatch> batch; // set: go on (disable the button, dispatch)
    CheckFocus focus = CheckFocus::Nothing; // when ended: what to focus
    bool proceed() const { return batch.has_value(); }
};

// The favorite's directory with "/" appended unless it already ends in "/".
QString downloadTargetDir(const QString& savePath);

// True when a file name may be used in the favorite's directory: not empty,
// not "." or "..", and without a path separator ("\" or "/"), so nothing can
// be written outside that directory. The name is taken as it stands.
bool isAcceptableFileName(const QString& trimmedName);

// Selection and checks of cmdDownLoad_Click: collect the ticked rows, test
// addresses (tools 0 and 1) and names (tools 0 and 2), then the count, the
// favorite, duplicate names and the files already there (tools 0 and 2). Each
// refusal is one box with title "文件下载"; the first failing check ends the
// command. fileExists is asked for each target path in list order; a
// RuntimeError it raises reaches the caller (the command's error exit).
DownloadCheckResult checkDownload(const QList<MovieRow>& rows, int mintDlTool,
                                  const QString& gstrSavePath, MessageBoxes& boxes,
                                  const std::function<bool(const QString&)>& fileExists);

} // namespace zv
