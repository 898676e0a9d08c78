// zorvane-host: the native messaging host of the Zorvane browser extension.
// Started by the browser, it reads one page from the extension, opens the
// Zorvane window on it in a process of its own and answers once the list is
// filled. With --register or --unregister it installs or removes its host
// manifests for the current user.
#include "capturedpage.h"
#include "detachedprocess.h"
#include "hostregistration.h"
#include "hostwindow.h"
#include "nativemessage.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The window may first ask the user something (a missing favorites store):
// the list, and so the answer, waits for that.
constexpr int answerTimeoutMs = 5 * 60 * 1000;

constexpr const char usage[] =
    "usage: zorvane-host --register     write the browsers' host manifests for this user\n"
    "       zorvane-host --unregister   remove those that point at this program\n"
    "Started by Chromium, Google Chrome or Firefox, it serves the Zorvane extension.\n";

QString programPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QByteArray failure(const QString& error)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}})
        .toJson(QJsonDocument::Compact);
}

int registration(bool install)
{
    const zv::RegistrationResult result =
        install ? zv::registerHost(QDir::homePath(), programPath()) : zv::unregisterHost(QDir::homePath(), programPath());
    for (const QString& path : result.done)
        std::printf("%s %s\n", install ? "written" : "removed", qPrintable(path));
    if (!result.ok()) {
        std::fprintf(stderr, "zorvane-host: %s\n", qPrintable(result.error));
        return 1;
    }
    return 0;
}

int serveBrowser()
{
    // Only framed messages may reach the browser: the answer goes to a
    // private copy of stdout, and anything else printed to stdout goes to
    // stderr, which the browser logs.
    const int answerFd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answerFd < 0)
        return 1;
    ::dup2(STDERR_FILENO, STDOUT_FILENO);

    const zv::IncomingMessage message = zv::readMessage(STDIN_FILENO);
    if (!message.ok())
        return zv::writeMessage(answerFd, failure(message.error)) ? 0 : 1;
    const zv::PageParse parsed = zv::parseCapturedPage(*message.body);
    if (!parsed.ok())
        return zv::writeMessage(answerFd, failure(parsed.error)) ? 0 : 1;

    const zv::CapturedPage& page = *parsed.page;
    const QString program = programPath();
    const zv::DetachedAnswer answer = zv::runDetached(
        [&page, &program, answerFd](int& windowAnswerFd) {
            ::close(answerFd);
            return zv::showCaptureWindow(page, program, windowAnswerFd);
        },
        answerTimeoutMs);
    QByteArray reply;
    if (!answer.ok)
        reply = failure(answer.error);
    else if (answer.data.isEmpty())
        reply = failure(QStringLiteral("the Zorvane window could not start"));
    else
        reply = answer.data;
    return zv::writeMessage(answerFd, reply) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--register") == 0)
        return registration(true);
    if (argc >= 2 && std::strcmp(argv[1], "--unregister") == 0)
        return registration(false);
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    return serveBrowser();
}
