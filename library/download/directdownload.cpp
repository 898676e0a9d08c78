/*
 * Runs a direct download. run walks the batch and shows each name in panel 1 while openDL fetches
 * it through saveMovie, and every outcome lands in mstrDownResult. That string stays empty,
 * gathers one line per failed file, or becomes "0" to stop the run, and one message box sums up
 * the run at the end. openDL copies the owner pointer before the blocking fetch, so it can tell
 * afterwards whether the window was destroyed. nextStatusBlink and askExit serve the window's
 * timer and exit button.
 */
#include "library/download/directdownload.h"

#include "library/download/downloadcheck.h"
#include "library/download/moviesource.h"
#include "library/download/savemovie.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/platform/transfer.h"

namespace zv {

DirectDownload::DirectDownload(Transfer& transfer, MessageBoxes& boxes, DownloadView& view, QObject* owner)
    : m_transfer(transfer), m_boxes(boxes), m_view(view), m_owner(owner), m_guarded(owner != nullptr)
{
}

void DirectDownload::OpenDL(const QString& address, const QString& directory, const QString& fileName)
{
    openDL(address, directory, fileName);
}

bool DirectDownload::openDL(const QString& address, const QString& directory, const QString& fileName)
{
    // A refused address is reported like an empty answer, and the run goes on; no fetch happens,
    // so the owner need not be checked.
    if (!mayFetchMovie(address, m_pageAddress)) {
        mstrDownResult += QStringLiteral("文件") + fileName + QStringLiteral("下载不成功！") + QLatin1Char('\n');
        return true;
    }
    // Copies: after the fetch this object may be gone with its owner.
    const QPointer<QObject> owner = m_owner;
    const bool guarded = m_guarded;
    SaveExtras extras;
    extras.context.referer = refererFor(m_pageAddress, address);
    // The movie is fetched for the page, as its EMBED was: a cookie kept to
    // its own site (SameSite Lax or Strict) goes only to a movie of the page's site.
    if (m_cookies)
        extras.context.cookies = m_cookies->cookiesFor(address, QUrl(m_pageAddress));
    const SaveResult saved = saveMovie(m_transfer, address, movieTargetPath(directory, fileName), {}, extras);
    // Returns before reading any member, since this object may have been destroyed with its owner.
    if (guarded && owner.isNull())
        return false;

    switch (saved.outcome) {
    case SaveOutcome::Saved:
        break;
    case SaveOutcome::Empty:
        // Reported, and the old file (if any) stays.
        mstrDownResult += QStringLiteral("文件") + fileName + QStringLiteral("下载不成功！") + QLatin1Char('\n');
        break;
    case SaveOutcome::Failed:
        // A refusal is this movie's alone: the run goes on.
        if (saved.httpStatus == 401 || saved.httpStatus == 403) {
            mstrDownResult += QStringLiteral("文件") + fileName + QStringLiteral("下载不成功！") + QLatin1Char('\n');
            break;
        }
        // Any other failure replaces all earlier lines with "0", so the summary shows only the
        // network message.
        mstrDownResult = QStringLiteral("0");
        break;
    case SaveOutcome::Cancelled:
        // A cancel also sets "0"; when it follows a confirmed exit, run checks the exit first and
        // ends with no box.
        mstrDownResult = QStringLiteral("0");
        break;
    }
    return true;
}

DownloadRunEnd DirectDownload::run(const QList<DownloadItem>& items, const QString& gstrSavePath)
{
    const int ok = mb::Information | mb::OkOnly;
    mstrDownResult.clear();
    for (const DownloadItem& item : items) {
        mstrStatusText = QStringLiteral("正在下载：") + item.FileName;
        m_view.setPanel1(mstrStatusText);
        m_view.setStatusTimerEnabled(true);
        // OwnerGone returns at once: the view and this object must not be touched.
        if (!openDL(item.Url, gstrSavePath, item.FileName))
            return DownloadRunEnd::OwnerGone;
        mstrStatusText.clear();
        m_view.setPanel1(QString());
        m_view.setStatusTimerEnabled(false);
        // Per-file failure lines do not stop the loop; only "0" or an exit request does.
        if (mstrDownResult == QLatin1String("0") || m_view.exitRequested())
            break;
    }
    // Checked before "0", so a confirmed exit never shows a box.
    if (m_view.exitRequested())
        return DownloadRunEnd::Exit;
    if (mstrDownResult == QLatin1String("0")) {
        m_boxes.msgBox(QStringLiteral("文件下载不成功，请检查网络连接是否正常！"), ok, downloadTitle);
        return DownloadRunEnd::TransferError;
    }
    // For example, two files that arrived empty give one box with two lines.
    if (!mstrDownResult.isEmpty())
        m_boxes.msgBox(mstrDownResult, ok, downloadTitle);
    else
        m_boxes.msgBox(QStringLiteral("下载完毕"), ok, downloadTitle);
    return DownloadRunEnd::Normal;
}

QString nextStatusBlink(const QString& panel1Text, const QString& mstrStatusText)
{
    // Each timer tick alternates: an empty panel gets the text, and a filled panel is cleared.
    return panel1Text.isEmpty() ? mstrStatusText : QString();
}

ExitChoice askExit(const Transfer& transfer, MessageBoxes& boxes)
{
    // The user is asked only while a transfer is still executing.
    if (!transfer.stillExecuting())
        return ExitChoice::CloseNow;
    const int answer = boxes.msgBox(QStringLiteral("正在下载，真的要退出吗？"), mb::Information | mb::YesNo,
                                    downloadTitle);
    return answer == mb::Yes ? ExitChoice::ExitConfirmed : ExitChoice::KeepGoing;
}

} // namespace zv
