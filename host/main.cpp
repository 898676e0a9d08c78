// zorvane-host: the native messaging host of the Zorvane browser extension.
// Started by the browser, it reads one page from the extension, checks it,
// opens the Zorvane window on it in a process of its own (zorvane-host-window,
// beside it; the browser's cookies reach it in memory) and answers once
// the list is filled. With --register or --unregister it installs or removes its host
// manifests for the current user.
#include "capturedpage.h"
#include "detachedprocess.h"
#include "hostregistration.h"
#include "nativemessage.h"
#include "setup/userentry.h"
#include "platform/registry/registryhive.h"
#include "zorvane/common/paths.h"
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The window may first ask the user something (a missing favorites store):
// the list, and so the answer, waits for that.
constexpr int answerTimeoutMs = 5 * 60 * 1000;

constexpr const char usage[] =
    "usage: zorvane-host --register     write the browsers' host manifests for this user\n"
    "       zorvane-host --unregister   remove those that point at this program\n"
    "Started by Chromium, Google Chrome or Firefox, it serves the Zorvane extension.\n";

QByteArray failure(const QString& error)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}})
        .toJson(QJsonDocument::Compact);
}

// Gives fd the number target in the program exec'd next (kept open across
// exec). False on failure.
bool placeFd(int fd, int target)
{
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// An anonymous in-memory file holding data, read from its start: the
// descriptor, or -1. Nothing of it reaches a disk, and unlike a pipe it
// takes any size without a reader waiting.
int memoryFile(const char* name, const QByteArray& data)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::write(fd, data.constData(), size_t(data.size())) != data.size() || ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Runs in the detached process: replaces it with the window program, the
// message on its stdin, the answer pipe as its fd 3 and the browser's
// cookies as its fd 4 (in memory: never in a file on disk, the command line
// or the environment). Returns only when that fails.
int execWindow(const QString& windowProgram, const QByteArray& message, const QByteArray& cookies, int answerFd)
{
    const int page = memoryFile("zorvane-page", message);
    const int cookieList = memoryFile("zorvane-cookies", cookies);
    if (page < 0 || cookieList < 0)
        return 127;
    // None may land on another's number.
    const int answer = ::fcntl(answerFd, F_DUPFD_CLOEXEC, 5);
    const int cookieFd = ::fcntl(cookieList, F_DUPFD_CLOEXEC, 5);
    if (answer < 0 || cookieFd < 0 || !placeFd(page, STDIN_FILENO) || !placeFd(answer, 3) || !placeFd(cookieFd, 4))
        return 127;
    // The full path as its name: the library finds its folder (and the
    // favorites store there) from it, whatever the working folder.
    QByteArray path = QFile::encodeName(windowProgram);
    char* argv[] = {path.data(), nullptr};
    ::execv(path.constData(), argv);
    return 127;
}

int registration(bool install)
{
    // HOME itself, not QDir::homePath(), which is "/" when HOME is unset.
    const QString home = qEnvironmentVariable("HOME");
    const zv::RegistrationResult result =
        install ? zv::registerHost(home, zv::programPath()) : zv::unregisterHost(home, zv::programPath());
    for (const QString& path : result.done)
        std::printf("%s %s%s\n", install ? "written" : "removed", qPrintable(path),
                    result.replacedLinks.contains(path) ? " (in place of a symbolic link)" : "");
    if (!result.ok()) {
        std::fprintf(stderr, "zorvane-host: %s\n", qPrintable(result.error));
        return 1;
    }
    return 0;
}

// A system-wide install is reached from the browsers without any step of the
// user's own: the first capture also gives the user the Zorvane browser's way
// in (class and menu entry), when missing.
void prepareUser()
{
    zv::RegistryHive registry;
    for (const QString& error : zv::prepareUserEntry(registry, zv::programFolder()).errors)
        std::fprintf(stderr, "zorvane-host: %s\n", qPrintable(error));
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
    prepareUser();

    const zv::IncomingMessage message = zv::readMessage(STDIN_FILENO);
    if (!message.ok()) {
        const bool answered = zv::writeMessage(answerFd, failure(message.error));
        zv::drainInput(STDIN_FILENO, 10000);
        return answered ? 0 : 1;
    }
    const zv::PageParse parsed = zv::parseCapturedPage(*message.body);
    if (!parsed.ok())
        return zv::writeMessage(answerFd, failure(parsed.error)) ? 0 : 1;

    const QString windowProgram = zv::programFolder() + QStringLiteral("/zorvane-host-window");
    // The cookies go apart from the page, which the window's input holds.
    const QList<zv::Cookie>& cookies = parsed.page->cookies;
    const QByteArray body = cookies.isEmpty() ? *message.body : zv::withoutCookies(*message.body);
    const QByteArray cookieList = cookies.isEmpty() ? QByteArray() : zv::cookiesJson(cookies);
    const zv::DetachedAnswer answer = zv::runDetached(
        [&windowProgram, &body, &cookieList, answerFd](int& windowAnswerFd) {
            ::close(answerFd);
            return execWindow(windowProgram, body, cookieList, windowAnswerFd);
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
