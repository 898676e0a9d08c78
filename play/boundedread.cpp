/*
 * Reads a file below a folder one path segment at a time with openat, so each step is resolved
 * against the folder opened before it, and O_NOFOLLOW refuses a symbolic link at any step. Both
 * public entry points share one reader. They differ only in whether a file over the limit is
 * refused or cut to its start. Every failure comes back as nullopt, with the errno text or a short
 * reason put in why when a pointer is given.
 */
#include "boundedread.h"
#include "zorvane/common/descriptor.h"
#include <QFile>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::play {

namespace {

// Folders deeper than this are not walked: no archive nests that far.
constexpr int kMaxDepth = 64;

// Fills why only when the caller asked for it, so readStartBelow can pass nullptr.
std::optional<QByteArray> refuse(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return std::nullopt;
}

} // namespace

namespace {

std::optional<QByteArray> read(const QString& dir, const QString& relative, qint64 maxBytes, bool startOnly,
                               QString* why)
{
    const QStringList segments = relative.split(QLatin1Char('/'));
    // An empty relative would name the folder itself; a path of 65 segments or more is refused
    // before anything is opened.
    if (relative.isEmpty() || segments.size() > kMaxDepth)
        return refuse(why, QStringLiteral("not a path below the folder"));
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == u"." || segment == u".." || segment.contains(QChar(0)))
            return refuse(why, QStringLiteral("not a path below the folder"));
    }
    Descriptor folder(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return refuse(why, QString::fromLocal8Bit(std::strerror(errno)));
    // Every segment but the last is opened as a folder relative to the one before it; a link or a
    // non-folder there makes the openat fail.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        const int next = ::openat(folder.get(), QFile::encodeName(segments[i]).constData(),
                                  O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0)
            return refuse(why, QString::fromLocal8Bit(std::strerror(errno)));
        folder.reset(next);
    }
    // O_NONBLOCK: a FIFO put in the folder must not hold the player; it is
    // then refused as no regular file.
    Descriptor file(::openat(folder.get(), QFile::encodeName(segments.last()).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return refuse(why, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return refuse(why, QStringLiteral("not a regular file"));
    if (status.st_size > maxBytes && !startOnly)
        return refuse(why, QStringLiteral("larger than %1 bytes").arg(maxBytes));
    // With startOnly, a 10000-byte file and maxBytes 4096 give a 4096-byte buffer; without it such
    // a file was already refused above. pread at the running offset fills the buffer in pieces and
    // retries on EINTR.
    QByteArray bytes(qsizetype(qMin<qint64>(status.st_size, maxBytes)), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(file.get(), bytes.data() + done, size_t(bytes.size() - done), done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refuse(why, QString::fromLocal8Bit(std::strerror(errno)));
        if (got == 0)
            break; // shrunk while read: what is there
        done += got;
    }
    // A file that shrank during the read is returned cut to the bytes actually read.
    bytes.truncate(done);
    return bytes;
}

} // namespace

std::optional<QByteArray> readBelow(const QString& dir, const QString& relative, qint64 maxBytes, QString* why)
{
    return read(dir, relative, maxBytes, false, why);
}

std::optional<QByteArray> readStartBelow(const QString& dir, const QString& relative, qint64 count)
{
    return read(dir, relative, count, true, nullptr);
}

} // namespace zv::play
