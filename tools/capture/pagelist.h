#pragma once
#include "zorvane/common/boundedread.h"
#include <QMutex>
#include <QString>
#include <memory>

namespace zv {

// The pages of a collection, read as a stream (a list piped in may be
// endless): one address per line, each trimmed; blank lines and lines
// starting with "#" are passed over. A line longer than maxLine bytes fails
// alone; a NUL byte means the input is no text list, and ends it. Safe to
// take pages from several threads.
class PageList {
public:
    static constexpr qint64 maxLine = 64 * 1024;
    // How much of a failed line a message shows.
    static constexpr int shownChars = 80;

    struct Next {
        enum Kind { Page, BadLine, End, Failed } kind = End;
        QString page;  // Page: the address; BadLine: its start, cut
        QString error; // BadLine, Failed: one line saying why
    };

    PageList() = default;
    ~PageList();
    PageList(const PageList&) = delete;
    PageList& operator=(const PageList&) = delete;

    // Opens the list at path ("-": standard input). A regular file or a pipe
    // (a FIFO, "<(command)"); a device or a folder is refused. False, with a
    // one-line error, when it cannot be read.
    bool open(const QString& path, QString& error);

    // The number of pages when the list is a regular file (read through once,
    // in bounded memory); -1 for a stream.
    qint64 knownCount() const { return m_count; }

    Next next();

private:
    int m_fd = -1;
    bool m_ownFd = false;
    QString m_name; // for messages
    qint64 m_count = -1;
    qint64 m_lineNumber = 0;
    bool m_done = false;
    QMutex m_mutex;
    std::unique_ptr<LineReader> m_reader;
};

} // namespace zv
