// zorvane-host-window: the Zorvane window of one capture, started by
// zorvane-host in a process of its own. The page (the extension's message,
// checked again here) comes on stdin; the answer for the browser goes to
// file descriptor 3 once the list is filled.
#include "capturedpage.h"
#include "detachedprocess.h"
#include "hostwindow.h"
#include "nativemessage.h"
#include "zorvane/common/boundedread.h"
#include "zorvane/common/paths.h"
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int answerFdNumber = 3;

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
    const zv::PageParse parsed = zv::parseCapturedPage(message);
    if (!parsed.ok()) {
        zv::sendAnswer(answerFd, QJsonDocument(QJsonObject{{QStringLiteral("ok"), false},
                                                           {QStringLiteral("error"), parsed.error}})
                                     .toJson(QJsonDocument::Compact));
        return 1;
    }
    const QString host = zv::programFolder() + QStringLiteral("/zorvane-host");
    return zv::showCaptureWindow(*parsed.page, host, answerFd);
}
