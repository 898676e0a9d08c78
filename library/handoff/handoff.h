#pragma once
#include "library/core/movierow.h"
#include <QList>
#include <QString>

namespace zv {

class Desktop;
class MessageBoxes;

// Download tools that go through the hand-off (mintDlTool).
inline constexpr int toolNetAnts = 0;
inline constexpr int toolFlashGet = 1;

// tmptool.txt and trevic in a folder, by the folder-relative rule.
QString handoffFilePath(const QString& folder);
QString bridgeProgramPath(const QString& folder);

// The URL with the characters that would break a quoted record, a double
// quote, CR and LF, written percent-encoded (%22, %0D, %0A). Everything else,
// commas included, stays as it is.
QString handoffUrl(const QString& url);

// The record text of one movie: URL + "," + target. NetAnts (tool 0): the full
// target path, directory + file name; FlashGet (any other tool): the
// directory. The directory gets its trailing "/" when it lacks one.
QString handoffRecord(const DownloadItem& item, const QString& targetDir, int tool);

// Rewrites the hand-off file from empty: one quoted record per item, in the
// given order, CR LF after each, in the system code page. The new content
// replaces the old in one step, so the bridge never reads half a batch.
// False when the file cannot be written, a character cannot be held by the
// code page, or a target holds a double quote, CR or LF (it would break the
// record, and a path cannot be percent-encoded).
bool writeHandoffFile(const QString& path, const QList<DownloadItem>& items, const QString& targetDir, int tool);

// The message that tells the user where the tasks went.
QString handoffMessage(int tool);
inline const QString handoffMessageTitle = QStringLiteral("文件下载 - 提示");

struct HandoffSubmission {
    QString handoffPath;       // tmptool.txt in the library's data folder
    QString bridgePath;        // trevic beside it
    QList<DownloadItem> items; // the selection, in order
    QString targetDir;         // the current favorite's directory, trailing "/"
    int tool = toolNetAnts;    // toolNetAnts or toolFlashGet
    QString mainWindowCaption; // brought back to the front after the start
};

// The whole submission: writes the file; starts the bridge (window style 1,
// no wait); brings the started program, then the main window, to the front;
// shows the message (information icon, OK). Failures of the start, the
// activations and the message are ignored. False, with nothing started and
// no message, when the file cannot be written: the caller's error exit.
bool submitHandoff(const HandoffSubmission& submission, Desktop& desktop, MessageBoxes& messages);

} // namespace zv
