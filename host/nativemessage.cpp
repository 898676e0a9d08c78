/*
 * Reads and writes the browser's native messages: a 4-byte length in machine byte order, then the
 * body. readMessage reads the length through readFully and refuses an empty or oversized length
 * before it makes any buffer, then reads the body. drainInput lets the host keep its input open
 * after refusing a message, and writeMessage sends frameMessage's output in one piece.
 */
#include "nativemessage.h"
#include "zorvane/common/boundedread.h"
#include "zorvane/common/fileroutines.h"
#include <cerrno>
#include <cstring>
#include <QDeadlineTimer>
#include <poll.h>
#include <unistd.h>

namespace zv {

namespace {

// How long the browser may take to send the message it started us for.
constexpr int messageTimeoutMs = 30000;

// Reads exactly size bytes; the number read when input ends first, -1 on
// error (a browser that stops sending: ETIMEDOUT).
qint64 readFully(int fd, char* data, qint64 size)
{
    // The deadline starts here on each call, so the header and the body each get up to 30 seconds
    // of their own.
    const ReadOutcome read = readExactly(fd, size, QDeadlineTimer(messageTimeoutMs));
    if (read.end == ReadEnd::Failed || read.end == ReadEnd::TimedOut) {
        errno = read.end == ReadEnd::TimedOut ? ETIMEDOUT : read.systemError;
        return -1;
    }
    // When input ends early, only what came is copied and its count returned; the caller tells
    // this short count from a full one.
    std::memcpy(data, read.data.constData(), size_t(read.data.size()));
    return read.data.size();
}

} // namespace

IncomingMessage readMessage(int fd)
{
    IncomingMessage result;
    quint32 length = 0;
    const qint64 header = readFully(fd, reinterpret_cast<char*>(&length), sizeof length);
    if (header < 0) {
        result.error = QStringLiteral("the message could not be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    // Fewer than 4 header bytes: 0 means the input closed at once, 1 to 3 that it ended inside the
    // length.
    if (header != sizeof length) {
        result.error = header == 0 ? QStringLiteral("no message arrived")
                                   : QStringLiteral("the message ended inside its length");
        return result;
    }
    if (length == 0) {
        result.error = QStringLiteral("the message is empty");
        return result;
    }
    // This check comes before the body's buffer is made, so a huge length never allocates.
    if (length > kMaxBrowserMessage) {
        result.error = QStringLiteral("the message is %1 bytes long, more than the %2 bytes a page may send")
                           .arg(length)
                           .arg(kMaxBrowserMessage);
        return result;
    }
    QByteArray body(qsizetype(length), Qt::Uninitialized);
    const qint64 got = readFully(fd, body.data(), length);
    if (got != qint64(length)) {
        // got is -1 after a read error; qMax reports that as 0 bytes read.
        result.error = QStringLiteral("the message ended after %1 of its %2 bytes").arg(qMax<qint64>(got, 0)).arg(length);
        return result;
    }
    result.body = body;
    return result;
}

void drainInput(int fd, int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    char sink[65536];
    while (!deadline.hasExpired()) {
        pollfd ready{fd, POLLIN, 0};
        // Each poll waits at most one second, so the deadline is checked at least that often.
        const int polled = ::poll(&ready, 1, int(qMin<qint64>(deadline.remainingTime(), 1000)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0)
            return;
        if (polled == 0)
            continue;
        const ssize_t n = ::read(fd, sink, sizeof sink);
        if (n < 0 && errno == EINTR)
            continue;
        // 0 is end of input (the browser closed its end) and a negative value a read error; either
        // way there is nothing more to drain.
        if (n <= 0)
            return;
    }
}

QByteArray frameMessage(const QByteArray& json)
{
    // For example, "{}" becomes the bytes 02 00 00 00 7B 7D on a little-endian machine.
    const quint32 length = quint32(json.size());
    QByteArray framed(reinterpret_cast<const char*>(&length), sizeof length);
    framed += json;
    return framed;
}

bool writeMessage(int fd, const QByteArray& json)
{
    return writeWhole(fd, frameMessage(json));
}

} // namespace zv
