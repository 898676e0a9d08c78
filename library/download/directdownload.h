#pragma once
#include "library/core/movierow.h"
#include "zorvane/platform/cookies.h"

#include <QList>
#include <QObject>
#include <memory>
#include <QPointer>
#include <QString>

namespace zv {

class MessageBoxes;
class Transfer;

// What the direct download run needs of the main window.
class DownloadView {
public:
    virtual ~DownloadView() = default;
    virtual void setPanel1(const QString& text) = 0;      // sbFlashSTBar panel 1
    virtual void setStatusTimerEnabled(bool enabled) = 0; // tmStutsBar
    virtual bool exitRequested() const = 0;               // mblnExitRequested
};

// How a direct download run ended.
enum class DownloadRunEnd {
    Normal,        // summary shown: enable and focus the Download button
    TransferError, // "文件下载不成功，请检查网络连接是否正常！" shown: enable and focus the button
    Exit,          // exit confirmed during the run: close the window, no message
    OwnerGone,     // the window was destroyed during a fetch: touch nothing
};

// The direct download run and OpenDL. The window keeps one of these; the run
// fetches the records one after another, shows "正在下载：" + name in panel 1
// while each one is fetched, and ends with one summary box.
//
// When an owner is given (the window), the run checks after every fetch that
// it still exists and, if not, returns OwnerGone without touching the view,
// the boxes, the transfer or this object (which the owner may have held).
class DirectDownload {
public:
    DirectDownload(Transfer& transfer, MessageBoxes& boxes, DownloadView& view, QObject* owner = nullptr);

    DownloadRunEnd run(const QList<DownloadItem>& items, const QString& gstrSavePath);

    // The address of the page the movies were found on. A movie at a local
    // file address is fetched only for a local page; for any other (or when
    // no page is set) it fails as an empty answer does, with its own line in
    // the summary, and the run goes on.
    // Each movie is fetched with this address as Referer (refererFor).
    void setPageAddress(const QString& pageAddress) { m_pageAddress = pageAddress; }
    // The cookies the browser holds for the page's movies: each fetch sends
    // those that match the movie's address (none when not set).
    void setCookies(std::shared_ptr<const CookieSource> cookies) { m_cookies = std::move(cookies); }

    // Fetches one movie into directory/fileName. Reports only through
    // mstrDownResult: "0" after a failed fetch or write, or a line
    // "文件" + fileName + "下载不成功！\n" appended for an empty answer or a
    // refusal (401 or 403): that movie fails alone and the run goes on.
    void OpenDL(const QString& address, const QString& directory, const QString& fileName);

    // The empty string while all went well; "0" after a transfer error;
    // otherwise one line per file that arrived empty.
    QString mstrDownResult;
    // What tmStutsBar shows in panel 1: "正在下载：" + name during a fetch.
    QString mstrStatusText;

private:
    // False when the owner went away during the fetch.
    bool openDL(const QString& address, const QString& directory, const QString& fileName);

    Transfer& m_transfer;
    MessageBoxes& m_boxes;
    DownloadView& m_view;
    QPointer<QObject> m_owner;
    bool m_guarded = false;
    QString m_pageAddress;
    std::shared_ptr<const CookieSource> m_cookies;
};

// tmStutsBar_Timer: the new text of panel 1 (blinks mstrStatusText).
QString nextStatusBlink(const QString& panel1Text, const QString& mstrStatusText);

// What cmdExit_Click does.
enum class ExitChoice {
    CloseNow,     // no transfer runs: close the window at once
    ExitConfirmed,// Yes during a transfer: set mblnExitRequested, cancel, stop tmStutsBar,
                  // show exitingText in panel 1, disable cmdExit and cmdSys
    KeepGoing,    // No: nothing changes
};
ExitChoice askExit(const Transfer& transfer, MessageBoxes& boxes);
inline const QString exitingText = QStringLiteral("正在准备退出，请稍候......");

} // namespace zv
