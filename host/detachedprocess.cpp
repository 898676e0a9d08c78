#include "detachedprocess.h"
#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv {

namespace {

void streamsToDevNull()
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (null > STDERR_FILENO)
        ::close(null);
}

} // namespace

DetachedAnswer runDetached(const std::function<int(int& answerFd)>& body, int timeoutMs)
{
    DetachedAnswer answer;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        answer.error = QStringLiteral("no pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return answer;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        answer.error = QStringLiteral("no process: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fds[0]);
        ::close(fds[1]);
        return answer;
    }
    if (child == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0)
            ::_exit(grandchild < 0 ? 1 : 0);
        // The browser's signal dispositions and mask are not ours to keep.
        ::signal(SIGPIPE, SIG_IGN);
        ::signal(SIGHUP, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        streamsToDevNull();
        int answerFd = fds[1];
        const int status = body(answerFd);
        if (answerFd >= 0)
            ::close(answerFd);
        ::_exit(status);
    }
    ::close(fds[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            answer.error = QStringLiteral("the Zorvane window did not list the page within %1 s").arg(timeoutMs / 1000);
            break;
        }
        pollfd wait{fds[0], POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            answer.error = QStringLiteral("the window's answer could not be read");
            break;
        }
        if (ready == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            answer.error = QStringLiteral("the window's answer could not be read");
            break;
        }
        if (n == 0) {
            answer.ok = true;
            break;
        }
        answer.data.append(buffer, n);
    }
    ::close(fds[0]);
    return answer;
}

void sendAnswer(int& answerFd, const QByteArray& data)
{
    if (answerFd < 0)
        return;
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(answerFd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(answerFd);
    answerFd = -1;
}

} // namespace zv
