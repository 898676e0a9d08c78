#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class QIODevice;

// Reading what this program does not control (a pipe from a browser, a list
// a user pipes in, a file in a folder others can write, a server's answer):
// every read here has a size limit, and where the source can stall a
// deadline; a FIFO or a device is refused where a file is expected.
namespace zv {

enum class ReadEnd {
    Whole,      // everything up to the end of input (or the size asked for)
    TooLong,    // more than the limit was there; data holds the first part
    TimedOut,   // the deadline passed first
    EndedEarly, // readExactly: input ended before the size asked for
    Failed,     // a read error (systemError says which)
};

struct ReadOutcome {
    ReadEnd end = ReadEnd::Failed;
    QByteArray data;
    int systemError = 0;
    qint64 limit = 0;      // the size limit (or the size asked for) of the read
    qint64 timeoutMs = -1; // the time it had; -1: no deadline
    bool ok() const { return end == ReadEnd::Whole; }
    // Why it is not whole, for a message: "more than 1048576 bytes", "no end within 10 s" ...
    QString describe() const;
};

// A deadline of ms from now; a negative ms: none.
QDeadlineTimer readDeadline(qint64 ms);

// Reads fd to its end: at most maxBytes, until deadline. The descriptor may be
// blocking or not; each read waits in poll() for at most what is left.
ReadOutcome readToEnd(int fd, qint64 maxBytes, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// Reads exactly size bytes (a length-prefixed message's body): EndedEarly
// with what came when input ends first.
ReadOutcome readExactly(int fd, qint64 size, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// How a regular file is opened.
struct OpenRegular {
    int flags = 0;          // 0 reads; O_RDWR | O_APPEND | O_CREAT and the like
    bool noFollow = false;  // a symlink at the name is refused, not followed
    unsigned mode = 0644;   // for a file O_CREAT makes
};

// Opens path and accepts it only when it is a regular file: a FIFO, a device,
// a socket or a folder is refused with a message (the open itself does not
// wait for a FIFO's writer). Returns the descriptor (O_CLOEXEC, blocking), or
// -1 with a one-line error that names path.
int openRegularFile(const QString& path, const OpenRegular& how, QString& error);

// Reads the regular file at path whole: refused when it is not a regular
// file, a symlink with noFollow, or longer than maxBytes. Missing: sets
// *missing (when given) and fails with the error.
ReadOutcome readRegularFile(const QString& path, qint64 maxBytes, bool noFollow, QString& error,
                            bool* missing = nullptr);

// Lines of a stream, one at a time, in bounded memory. A line is the bytes
// before a "\n" (the last line needs none); a line longer than maxLine comes
// as LongLine with its first maxLine bytes, at once (so that an endless line
// is seen), and the rest of it is passed over by the next call.
class LineReader {
public:
    enum class Next { Line, LongLine, End, Failed, TimedOut };

    LineReader(int fd, qint64 maxLine, QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

    Next next(QByteArray& line);
    // errno of the read that failed.
    int systemError() const { return m_systemError; }
    // Bytes read from fd so far.
    qint64 bytesRead() const { return m_bytesRead; }

private:
    enum class Fill { Data, End, Failed, TimedOut };
    Fill fill();
    void compact();

    int m_fd;
    qint64 m_maxLine;
    QDeadlineTimer m_deadline;
    QByteArray m_buffer;
    qsizetype m_start = 0;
    bool m_ended = false;
    bool m_skipping = false; // within a long line handed out before
    int m_systemError = 0;
    qint64 m_bytesRead = 0;
};

// Appends what device has ready to into, while into holds at most maxBytes;
// false (into then holds maxBytes + the first bytes over) when there was more.
// For answers that arrive in pieces (a network reply's readyRead).
bool appendAvailable(QIODevice& device, QByteArray& into, qint64 maxBytes);

} // namespace zv
