/*
 * Reads the page list of a collection from a file or standard input through LineReader, one line
 * at a time under a mutex, so several threads can take pages. open checks what kind of input it is
 * and, for a regular file, counts the pages in a first pass and seeks back. next then yields pages
 * and skips blank and comment lines. It reports an over-long line on its own and stops for good at
 * the first read failure or NUL byte.
 */
#include "pagelist.h"

#include <QFile>

#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

QString cut(const QByteArray& line)
{
    const QString text = QString::fromUtf8(line);
    // Text longer than shownChars characters is shortened and marked with "..." for messages.
    return text.size() > PageList::shownChars ? text.left(PageList::shownChars) + QStringLiteral("...") : text;
}

// Whether a line names a page: its trimmed text when it does.
std::optional<QString> pageOf(const QByteArray& line)
{
    const QString page = QString::fromUtf8(line).trimmed();
    if (page.isEmpty() || page.startsWith(QLatin1Char('#')))
        return std::nullopt;
    return page;
}

} // namespace

PageList::~PageList()
{
    // Only a descriptor that open() opened itself is closed; standard input stays open.
    if (m_ownFd && m_fd >= 0)
        ::close(m_fd);
}

bool PageList::open(const QString& path, QString& error)
{
    const bool standardInput = path == u"-";
    m_name = standardInput ? QStringLiteral("standard input") : path;
    if (standardInput) {
        m_fd = STDIN_FILENO;
    } else {
        const QByteArray encoded = QFile::encodeName(path);
        m_fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0) {
            error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_ownFd = true;
    }
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // A device (/dev/zero, a disk) is no list; a terminal on standard input is.
    if (!S_ISREG(status.st_mode) && !S_ISFIFO(status.st_mode) && !S_ISSOCK(status.st_mode)
        && !(standardInput && ::isatty(m_fd) == 1)) {
        error = QStringLiteral("%1: not a file or a pipe; a list of pages is read from one").arg(m_name);
        return false;
    }
    // A file is counted first, for the progress line; a pipe is not known
    // before its end.
    if (S_ISREG(status.st_mode) && ::lseek(m_fd, 0, SEEK_CUR) >= 0) {
        const off_t start = ::lseek(m_fd, 0, SEEK_CUR);
        LineReader counter(m_fd, maxLine);
        QByteArray line;
        qint64 count = 0;
        for (LineReader::Next got = counter.next(line); got != LineReader::Next::End; got = counter.next(line)) {
            if (got == LineReader::Next::Failed || got == LineReader::Next::TimedOut || line.contains('\0'))
                break;
            if (got == LineReader::Next::LongLine || pageOf(line))
                ++count;
        }
        if (::lseek(m_fd, start, SEEK_SET) == start)
            m_count = count;
    }
    // The counting reader is dropped, and a fresh reader starts from the restored position.
    m_reader = std::make_unique<LineReader>(m_fd, maxLine);
    return true;
}

PageList::Next PageList::next()
{
    const QMutexLocker lock(&m_mutex);
    Next next;
    // After End or Failed, every later call returns End without reading.
    if (m_done || !m_reader)
        return next;
    QByteArray line;
    for (;;) {
        const LineReader::Next got = m_reader->next(line);
        // Counts every line read, blank and comment lines included, so messages give the line's
        // place in the input.
        ++m_lineNumber;
        if (got == LineReader::Next::End) {
            m_done = true;
            return next;
        }
        if (got == LineReader::Next::Failed || got == LineReader::Next::TimedOut) {
            m_done = true;
            next.kind = Next::Failed;
            next.error = QStringLiteral("%1: %2").arg(m_name, QString::fromLocal8Bit(std::strerror(m_reader->systemError())));
            return next;
        }
        if (line.contains('\0')) {
            m_done = true;
            next.kind = Next::Failed;
            next.error = QStringLiteral("%1: not a text list of pages (a NUL byte in line %2)").arg(m_name).arg(m_lineNumber);
            return next;
        }
        // An over-long line does not set m_done: the caller gets the BadLine, and the next call
        // goes on with the following line.
        if (got == LineReader::Next::LongLine) {
            next.kind = Next::BadLine;
            next.page = cut(line);
            next.error = QStringLiteral("%1: line %2 is longer than %3 bytes; passed over: %4")
                             .arg(m_name)
                             .arg(m_lineNumber)
                             .arg(maxLine)
                             .arg(next.page);
            return next;
        }
        if (const std::optional<QString> page = pageOf(line)) {
            next.kind = Next::Page;
            next.page = *page;
            return next;
        }
    }
}

} // namespace zv
