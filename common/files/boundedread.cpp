/*
 * Reads from POSIX descriptors with a byte limit and an optional deadline, and opens only regular
 * files. readSome is the single read step under everything else: it polls when a deadline or a
 * non-blocking descriptor needs it, and it appends to the caller's buffer. readToEnd and
 * readExactly loop over readSome in chunks of at most 64 KiB and record in a ReadOutcome why they
 * stopped; readRegularFile joins openRegularFile and readToEnd. LineReader splits a descriptor
 * into lines of bounded length, keeping a buffer and a start offset between calls.
 */
#include "zorvane/common/boundedread.h"

#include <QFile>
#include <QIODevice>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

// The most that any single read asks for; LineReader::compact also uses it as its threshold.
constexpr qint64 chunkBytes = 65536;

enum class Wait { Ready, TimedOut, Failed };

// Waits until fd has something to read (or its end, or an error to report),
// for at most what is left of deadline.
Wait waitReadable(int fd, const QDeadlineTimer& deadline, int& systemError)
{
    for (;;) {
        // The remaining time is read again on each pass, so an interrupted poll does not restart
        // the full wait.
        const qint64 left = deadline.isForever() ? -1 : deadline.remainingTime();
        if (left == 0)
            return Wait::TimedOut;
        pollfd ready{fd, POLLIN, 0};
        // A single poll waits at most 1000 s, which keeps the value within int; a longer wait goes
        // round the loop with the time read again.
        const int polled = ::poll(&ready, 1, left < 0 ? -1 : int(qMin<qint64>(left, 1000 * 1000)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled < 0) {
            systemError = errno;
            return Wait::Failed;
        }
        // Zero means this poll's own timeout ran out. The next pass then finds left at 0 and
        // reports TimedOut, or polls again if time remains.
        if (polled > 0)
            return Wait::Ready;
    }
}

enum class Got { Data, End, TimedOut, Failed };

// One read of at most size bytes into data (appended), waiting as a
// non-blocking descriptor or a deadline needs.
Got readSome(int fd, QByteArray& data, qint64 size, const QDeadlineTimer& deadline, int& systemError)
{
    for (;;) {
        // With a deadline, the code waits first so that a blocking read cannot outlast it. Without
        // one, it reads straight away and may block in read.
        if (!deadline.isForever()) {
            const Wait wait = waitReadable(fd, deadline, systemError);
            if (wait == Wait::TimedOut)
                return Got::TimedOut;
            if (wait == Wait::Failed)
                return Got::Failed;
        }
        const qsizetype before = data.size();
        // The buffer grows by size for the read and is then cut back to what arrived, so a failed
        // read leaves data as it was.
        data.resize(before + qsizetype(size));
        const ssize_t n = ::read(fd, data.data() + before, size_t(size));
        data.resize(before + qMax<qsizetype>(n, 0));
        if (n > 0)
            return Got::Data;
        if (n == 0)
            return Got::End;
        if (errno == EINTR)
            continue;
        // Reached with a forever deadline on a non-blocking descriptor, or when poll reported
        // readiness but nothing could be read yet.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // A non-blocking descriptor with nothing yet: wait for it.
            const Wait wait = waitReadable(fd, deadline, systemError);
            if (wait == Wait::TimedOut)
                return Got::TimedOut;
            if (wait == Wait::Failed)
                return Got::Failed;
            continue;
        }
        systemError = errno;
        return Got::Failed;
    }
}

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a plain file");
}

} // namespace

// Gives the reason for an outcome that is not whole, and an empty string for Whole. For example, a
// limit of 100 with 40 bytes read gives "it ended after 40 of 100 bytes", and a 2500 ms timeout
// gives "no end within 2.5 s".
QString ReadOutcome::describe() const
{
    switch (end) {
    case ReadEnd::Whole:
        return QString();
    case ReadEnd::TooLong:
        return QStringLiteral("more than %1 bytes").arg(limit);
    case ReadEnd::TimedOut:
        return timeoutMs >= 0 ? QStringLiteral("no end within %1 s").arg(double(timeoutMs) / 1000.0)
                              : QStringLiteral("no end in time");
    case ReadEnd::EndedEarly:
        return QStringLiteral("it ended after %1 of %2 bytes").arg(data.size()).arg(limit);
    case ReadEnd::Failed:
        break;
    }
    // Failed uses the text of the saved system error.
    return systemText(systemError);
}

QDeadlineTimer readDeadline(qint64 ms)
{
    // A negative value means no deadline. Zero gives a deadline that has already expired, so a
    // read times out before the first read.
    return ms < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(ms);
}

ReadOutcome readToEnd(int fd, qint64 maxBytes, QDeadlineTimer deadline)
{
    ReadOutcome outcome;
    outcome.limit = maxBytes;
    // Keeps the allowed time for describe, or -1 when there is none.
    outcome.timeoutMs = deadline.isForever() ? -1 : qMax<qint64>(deadline.remainingTime(), 0);
    for (;;) {
        // One byte past the limit tells a file of exactly maxBytes from a longer one.
        const qint64 room = maxBytes + 1 - outcome.data.size();
        switch (readSome(fd, outcome.data, qMin(room, chunkBytes), deadline, outcome.systemError)) {
        case Got::Data:
            if (outcome.data.size() > maxBytes) {
                outcome.data.truncate(qsizetype(maxBytes));
                outcome.end = ReadEnd::TooLong;
                return outcome;
            }
            continue;
        case Got::End:
            outcome.end = ReadEnd::Whole;
            return outcome;
        case Got::TimedOut:
            outcome.end = ReadEnd::TimedOut;
            return outcome;
        case Got::Failed:
            outcome.end = ReadEnd::Failed;
            return outcome;
        }
    }
}

// No read asks past size, so data never holds more than size bytes. An end before that gives
// EndedEarly, with the bytes that did arrive.
ReadOutcome readExactly(int fd, qint64 size, QDeadlineTimer deadline)
{
    ReadOutcome outcome;
    outcome.limit = size;
    outcome.timeoutMs = deadline.isForever() ? -1 : qMax<qint64>(deadline.remainingTime(), 0);
    while (outcome.data.size() < size) {
        switch (readSome(fd, outcome.data, qMin(size - outcome.data.size(), chunkBytes), deadline,
                         outcome.systemError)) {
        case Got::Data:
            continue;
        case Got::End:
            outcome.end = ReadEnd::EndedEarly;
            return outcome;
        case Got::TimedOut:
            outcome.end = ReadEnd::TimedOut;
            return outcome;
        case Got::Failed:
            outcome.end = ReadEnd::Failed;
            return outcome;
        }
    }
    outcome.end = ReadEnd::Whole;
    return outcome;
}

int openRegularFile(const QString& path, const OpenRegular& how, QString& error)
{
    // A NUL would cut the name short once it is passed to open, so such a name is refused first.
    if (path.contains(QChar(0))) {
        error = QStringLiteral("a file name cannot hold a NUL");
        return -1;
    }
    const QByteArray encoded = QFile::encodeName(path);
    // Non-blocking, so that opening a FIFO does not wait for its other end;
    // it is refused below in any case.
    const int flags = how.flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (how.noFollow ? O_NOFOLLOW : 0);
    int fd = -1;
    do {
        fd = ::open(encoded.constData(), flags, mode_t(how.mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int openError = errno;
        struct stat link {};
        // With noFollow, open fails with ELOOP on a final symbolic link. Because ELOOP can also
        // come from too many links in the path, lstat confirms the link before the link message is
        // given.
        if (how.noFollow && openError == ELOOP && ::lstat(encoded.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            error = QStringLiteral("%1: a symbolic link; refused (only a plain file is used here)").arg(path);
        else if (openError == EISDIR)
            error = QStringLiteral("%1: a folder, not a plain file; refused").arg(path);
        else
            error = QStringLiteral("%1: %2").arg(path, systemText(openError));
        // errno is restored after the string work, so the caller can still read it; for example,
        // readRegularFile looks for ENOENT.
        errno = openError;
        return -1;
    }
    struct stat status {};
    // The open descriptor is checked rather than the path, so the file examined is the same one
    // that will be read.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int statError = errno;
        // A zero st_mode means fstat itself failed, and its error text is reported; otherwise
        // kindOf names what was opened.
        error = status.st_mode != 0 ? QStringLiteral("%1: %2, not a plain file; refused").arg(path, kindOf(status.st_mode))
                                    : QStringLiteral("%1: %2").arg(path, systemText(statError));
        ::close(fd);
        // Every non-regular refusal reports EINVAL to the caller.
        errno = EINVAL;
        return -1;
    }
    const int statusFlags = ::fcntl(fd, F_GETFL);
    // Blocking is restored, so later reads without a deadline wait in read itself.
    if (statusFlags >= 0)
        ::fcntl(fd, F_SETFL, statusFlags & ~O_NONBLOCK);
    return fd;
}

// missing, when given, is set only if opening failed with ENOENT, so a caller can tell an absent
// file from an unreadable one.
ReadOutcome readRegularFile(const QString& path, qint64 maxBytes, bool noFollow, QString& error, bool* missing)
{
    if (missing)
        *missing = false;
    ReadOutcome outcome;
    outcome.limit = maxBytes;
    OpenRegular how;
    how.noFollow = noFollow;
    const int fd = openRegularFile(path, how, error);
    if (fd < 0) {
        outcome.systemError = errno;
        if (missing)
            *missing = errno == ENOENT;
        return outcome;
    }
    outcome = readToEnd(fd, maxBytes);
    ::close(fd);
    if (!outcome.ok())
        error = QStringLiteral("%1: %2").arg(path, outcome.describe());
    return outcome;
}

// A maxLine below 1 is raised to 1, so each LongLine piece moves m_start forward.
LineReader::LineReader(int fd, qint64 maxLine, QDeadlineTimer deadline)
    : m_fd(fd), m_maxLine(qMax<qint64>(maxLine, 1)), m_deadline(deadline)
{
}

// Reads one more chunk onto the buffer and adds the new bytes to m_bytesRead; any error stays in
// m_systemError.
LineReader::Fill LineReader::fill()
{
    const qsizetype before = m_buffer.size();
    switch (readSome(m_fd, m_buffer, chunkBytes, m_deadline, m_systemError)) {
    case Got::Data:
        m_bytesRead += m_buffer.size() - before;
        return Fill::Data;
    case Got::End:
        return Fill::End;
    case Got::TimedOut:
        return Fill::TimedOut;
    case Got::Failed:
        break;
    }
    return Fill::Failed;
}

// Returns the next line without its newline. A line longer than m_maxLine is handed out as its
// first m_maxLine bytes with LongLine, and the rest up to its newline is skipped on the next call.
// For example, maxLine 4 with "abcdefg\nhi\n" gives "abcd" as LongLine and then "hi" as Line.
LineReader::Next LineReader::next(QByteArray& line)
{
    line.clear();
    // Passes over the rest of a long line handed out before.
    while (m_skipping) {
        const qsizetype at = m_buffer.indexOf('\n', m_start);
        if (at >= 0) {
            m_start = at + 1;
            m_skipping = false;
            break;
        }
        // While skipping, nothing before the newline is kept, so the buffer is dropped after each
        // chunk.
        m_buffer.clear();
        m_start = 0;
        if (m_ended)
            return Next::End;
        switch (fill()) {
        case Fill::Data:
            continue;
        case Fill::End:
            m_ended = true;
            return Next::End;
        case Fill::TimedOut:
            return Next::TimedOut;
        case Fill::Failed:
            return Next::Failed;
        }
    }
    // searched stops a fill from making the search rescan bytes already known to hold no newline.
    qsizetype searched = m_start;
    for (;;) {
        const qsizetype at = m_buffer.indexOf('\n', searched);
        const qint64 length = (at >= 0 ? at : m_buffer.size()) - m_start;
        // Checked before the newline case, and only for lengths above the limit, so a line of
        // exactly m_maxLine bytes is still a whole Line.
        if (length > m_maxLine) {
            line = m_buffer.mid(m_start, qsizetype(m_maxLine));
            m_start += qsizetype(m_maxLine);
            m_skipping = true;
            compact();
            return Next::LongLine;
        }
        if (at >= 0) {
            line = m_buffer.mid(m_start, at - m_start);
            m_start = at + 1;
            compact();
            return Next::Line;
        }
        // At the end, a last line without a newline is still returned, and an empty remainder
        // gives End.
        if (m_ended) {
            if (m_start >= m_buffer.size())
                return Next::End;
            line = m_buffer.mid(m_start);
            m_buffer.clear();
            m_start = 0;
            return Next::Line;
        }
        searched = m_buffer.size();
        switch (fill()) {
        case Fill::Data:
            continue;
        case Fill::End:
            // Goes round once more, so the m_ended branch hands out whatever remains.
            m_ended = true;
            continue;
        case Fill::TimedOut:
            return Next::TimedOut;
        case Fill::Failed:
            return Next::Failed;
        }
    }
}

void LineReader::compact()
{
    // What was handed out goes once it is most of the buffer.
    if (m_start >= m_buffer.size()) {
        m_buffer.clear();
        m_start = 0;
    } else if (m_start > chunkBytes) {
        m_buffer.remove(0, m_start);
        m_start = 0;
    }
}

// Reads at most one byte beyond maxBytes and keeps it. It returns false once into is over the
// limit; with maxBytes 5 and five bytes already in into, one more byte is read and the result is
// false.
bool appendAvailable(QIODevice& device, QByteArray& into, qint64 maxBytes)
{
    const qint64 room = maxBytes + 1 - into.size();
    if (room > 0)
        into += device.read(room);
    return into.size() <= maxBytes;
}

} // namespace zv
