// zorvane-host-window: the Zorvane window of one capture, started by
// zorvane-host in a process of its own. The page (the extension's message,
// checked again here) comes on stdin, the browser's cookies for its movies
// on file descriptor 4; the answer for the browser goes to file descriptor 3
// once the list is filled.
#include "capturedpage.h"
#include "detachedprocess.h"
#include "hostwindow.h"
#include "nativemessage.h"
#include "zorvane/common/boundedread.h"
#include <QByteArray>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int answerFdNumber = 3;
constexpr int cookieFdNumber = 4;

// The message zorvane-host passes on: one byte past the limit, when there is
// more, lets the check below refuse it as too long.
QByteArray readAll(int fd)
{
    return zv::readToEnd(fd, qint64(zv::kMaxBrowserMessage) + 1, QDeadlineTimer(30000)).data;
}

} // namespace

int main(int, char**)
{
    if (::fcntl(answerFdNumber, F_GETFD) < 0) {
        std::fputs("zorvane-host-window: started by zorvane-host only\n", stderr);
        return 2;
    }
    int answerFd = answerFdNumber;
    ::fcntl(answerFd, F_SETFD, FD_CLOEXEC);
    const QByteArray message = readAll(STDIN_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::close(null);
    }
    auto refuse = [&answerFd](const QString& error) {
        zv::sendAnswer(answerFd, QJsonDocument(QJsonObject{{QStringLiteral("ok"), false},
                                                           {QStringLiteral("error"), error}})
                                     .toJson(QJsonDocument::Compact));
        return 1;
    };
    zv::PageParse parsed = zv::parseCapturedPage(message);
    if (!parsed.ok())
        return refuse(parsed.error);
    // The browser's cookies come on their own pipe (the page's input never
    // holds any), checked as the host checked them.
    if (::fcntl(cookieFdNumber, F_GETFD) >= 0) {
        const QByteArray list = readAll(cookieFdNumber);
        ::close(cookieFdNumber);
        if (!list.isEmpty()) {
            const QJsonDocument document = QJsonDocument::fromJson(list);
            QString error;
            std::optional<QList<zv::Cookie>> cookies =
                zv::parseCookies(QJsonValue(document.array()), QStringLiteral("the cookies"), &error);
            if (!document.isArray() || !cookies)
                return refuse(error.isEmpty() ? QStringLiteral("the cookies are not a list") : error);
            parsed.page->cookies = std::move(*cookies);
        }
    }
    const QString host = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).path()
        + QStringLiteral("/zorvane-host");
    return zv::showCaptureWindow(*parsed.page, host, answerFd);
}
