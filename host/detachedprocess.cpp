/*
 * Runs a callback in a detached grandchild and collects its answer through a pipe. runDetached
 * makes a close-on-exec pipe and forks; the child starts a new session and forks again, then exits
 * at once, while the grandchild resets its signals, moves its standard streams to /dev/null and
 * runs body with the pipe's write end. body answers through sendAnswer, which writes everything,
 * closes the descriptor and sets it to -1. The parent reaps the middle process, then reads until
 * every write end is closed, bounded in size and time.
 */
#include "detachedprocess.h"
#include "zorvane/common/boundedread.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv {

namespace {

// An answer longer than this (1 MiB) ends as TooLong and is refused.
constexpr qint64 maxAnswerBytes = 1024 * 1024;

void streamsToDevNull()
{
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // When open returned 0, 1 or 2, that number is now a standard stream and must stay open.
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
        // The middle process exits at once, so the waitpid below does not wait for body, and the
        // grandchild no longer has this process as its parent.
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
        // Already -1 when body answered through sendAnswer, so the descriptor is never closed
        // twice.
        if (answerFd >= 0)
            ::close(answerFd);
        ::_exit(status);
    }
    ::close(fds[1]);
    int status = 0;
    // Retried on EINTR; this reaps only the middle process.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    // The window's answer, bounded: the list's row count or an error line.
    const ReadOutcome read = readToEnd(fds[0], maxAnswerBytes, QDeadlineTimer(timeoutMs));
    // This process closed its copy of the write end before waiting, so Whole is reached only once
    // the grandchild's copy is closed.
    switch (read.end) {
    case ReadEnd::Whole:
        answer.ok = true;
        answer.data = read.data;
        break;
    case ReadEnd::TimedOut:
        // Whole seconds, truncated: a timeout of 1500 ms is reported as 1 s.
        answer.error = QStringLiteral("the Zorvane window did not list the page within %1 s").arg(timeoutMs / 1000);
        break;
    case ReadEnd::TooLong:
        answer.error = QStringLiteral("the window's answer is longer than %1 bytes").arg(maxAnswerBytes);
        break;
    case ReadEnd::EndedEarly:
    case ReadEnd::Failed:
        answer.error = QStringLiteral("the window's answer could not be read");
        break;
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
        // A zero-length or failed write, such as EPIPE once the reader has gone (SIGPIPE is
        // ignored in the grandchild), ends the loop, and the rest of data is dropped.
        if (n <= 0)
            break;
        done += n;
    }
    ::close(answerFd);
    answerFd = -1;
}

} // namespace zv
