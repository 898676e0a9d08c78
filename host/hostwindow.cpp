/*
 * Runs the capture window's process. captureWindowMain checks that descriptor 3 is open, reads the
 * page message from stdin, parses it, optionally takes the cookie array from descriptor 4, and
 * hands the page to showCaptureWindow. That sets up Qt, builds a static document from the movies'
 * markup, and opens the main window through PageEntry. The answer is sent once, guarded by the
 * answered flag: the first call wins, whether it is the list being filled, a RuntimeError or the
 * fallback after the window closes.
 */
#include "hostwindow.h"
#include "platform/browser/ruffleassets.h"
#include "capturelog.h"
#include "library/core/mflashdefdll.h"
#include "platform/desktop/desktoppublisher.h"
#include "detachedprocess.h"
#include "library/entry/pageentry.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/htmldocument/staticdocument.h"
#include "nativemessage.h"
#include "platform/player/ruffleplayer.h"
#include "platform/transfer/cookiematch.h"
#include "platform/windowstandins.h"
#include "zorvane/common/boundedread.h"
#include "zorvane/common/paths.h"
#include "zorvane/common/runtimeerror.h"
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zv {

namespace {

constexpr int answerFdNumber = 3;
constexpr int cookieFdNumber = 4;

// The message zorvane-host passes on: one byte past the limit, when there is
// more, lets the check below refuse it as too long.
QByteArray readAll(int fd)
{
    // The read's end state is dropped: whatever data readToEnd returns goes on to
    // parseCapturedPage, which decides whether it is acceptable.
    return readToEnd(fd, qint64(kMaxBrowserMessage) + 1, QDeadlineTimer(30000)).data;
}

QByteArray answerJson(const QJsonObject& answer)
{
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray failure(const QString& error)
{
    return answerJson({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

} // namespace

int showCaptureWindow(const CapturedPage& page, const QString& program, int& answerFd,
                      const std::function<void(frmZorvaneDLL&)>& whenListed,
                      const std::function<void(frmZorvaneDLL&)>& beforeShow)
{
    // The engine refuses to start its sandbox as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Qt requires this attribute to be set before the QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerRuffleScheme();
    deferWebAssemblyOptimisation();
    // The browser's arguments (its extension's origin) are not for Qt.
    int qtArgc = 1;
    // QApplication keeps argc and argv for its whole life, so both live in this frame, next to
    // app.
    char name[] = "zorvane-host";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("zorvane-host"));

    WindowStandIns standIns;
    DesktopPublisher publisher;

    const QString logPath = qEnvironmentVariable("ZORVANE_HOST_LOG");
    bool answered = false;
    // sendAnswer closes answerFd, so a second answer could not be written anyway; the flag keeps
    // each later call from doing anything.
    auto answer = [&](const QByteArray& json) {
        if (answered)
            return;
        answered = true;
        sendAnswer(answerFd, json);
    };
    auto listFilled = [&](frmZorvaneDLL& window) {
        const QList<MovieRow> rows = window.movieRows();
        // When the log line cannot be appended, the browser gets a failure and whenListed is not
        // called.
        if (!logPath.isEmpty() && !appendCaptureLog(logPath, captureLogLine(page.url, page.title, rows))) {
            answer(failure(QStringLiteral("the capture could not be written to %1").arg(logPath)));
            return;
        }
        // Three rows, for example, give {"ok":true,"rows":3}.
        answer(answerJson({{QStringLiteral("ok"), true}, {QStringLiteral("rows"), int(rows.size())}}));
        if (whenListed)
            whenListed(window);
    };

    auto document = std::make_shared<StaticDocument>(documentMarkup(page), page.url,
                                                     QStringLiteral("text/html; charset=utf-8"));
    LibraryState state(libraryFolder());
    PageEntry entry(state, standIns.ports());
    entry.setCookies(std::make_shared<CookieList>(page.cookies));
    try {
        entry.callZorvaneOnPage(page.url, page.title, document, program, [&](frmZorvaneDLL& window) {
            // The window is the connection's context, so the connection ends with it. The check
            // means that a later refill of the list is neither logged nor answered again.
            QObject::connect(&window, &frmZorvaneDLL::listFilled, &window, [&window, &listFilled, &answered] {
                if (!answered)
                    listFilled(window);
            });
            if (beforeShow)
                beforeShow(window);
        });
    } catch (const RuntimeError& e) {
        // This includes an error thrown by beforeShow.
        answer(failure(e.message()));
    }
    // Reached after the window closes; it sends nothing if an answer already went out.
    answer(failure(QStringLiteral("the Zorvane window closed before it listed the page")));
    return 0;
}

int captureWindowMain(const std::function<void(frmZorvaneDLL&)>& whenListed,
                      const std::function<void(frmZorvaneDLL&)>& beforeShow)
{
    // F_GETFD fails when descriptor 3 is not open, which means there is nobody to answer, so the
    // process exits with 2.
    if (::fcntl(answerFdNumber, F_GETFD) < 0) {
        std::fputs("zorvane-host-window: started by zorvane-host only\n", stderr);
        return 2;
    }
    int answerFd = answerFdNumber;
    ::fcntl(answerFd, F_SETFD, FD_CLOEXEC);
    const QByteArray message = readAll(STDIN_FILENO);
    // dup2 closes the message pipe and leaves later code a valid, empty stdin.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    auto refuse = [&answerFd](const QString& error) {
        sendAnswer(answerFd, QJsonDocument(QJsonObject{{QStringLiteral("ok"), false},
                                                           {QStringLiteral("error"), error}})
                                     .toJson(QJsonDocument::Compact));
        return 1;
    };
    PageParse parsed = parseCapturedPage(message);
    if (!parsed.ok())
        return refuse(parsed.error);
    // The browser's cookies come on a descriptor of their own (the page's input never
    // holds any), checked as the host checked them.
    if (::fcntl(cookieFdNumber, F_GETFD) >= 0) {
        const QByteArray list = readAll(cookieFdNumber);
        ::close(cookieFdNumber);
        // Empty input leaves the page's cookies exactly as parseCapturedPage produced them.
        if (!list.isEmpty()) {
            const QJsonDocument document = QJsonDocument::fromJson(list);
            QString error;
            std::optional<QList<Cookie>> cookies =
                parseCookies(QJsonValue(document.array()), QStringLiteral("the cookies"), &error);
            // document.array() of a non-array is empty, which parseCookies accepts, so the type is
            // checked here; in that case error is empty and the generic message is sent.
            if (!document.isArray() || !cookies)
                return refuse(error.isEmpty() ? QStringLiteral("the cookies are not a list") : error);
            parsed.page->cookies = std::move(*cookies);
        }
    }
    const QString host = programFolder() + QStringLiteral("/zorvane-host");
    return showCaptureWindow(*parsed.page, host, answerFd, whenListed, beforeShow);
}

} // namespace zv
