#include "capturelog.h"
#include "zorvane/common/fileroutines.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

QByteArray captureLogLine(const QString& url, const QString& title, const QList<MovieRow>& rows)
{
    QJsonArray list;
    for (const MovieRow& row : rows)
        list.append(QJsonObject{{QStringLiteral("name"), row.name}, {QStringLiteral("address"), row.url}});
    const QJsonObject capture{{QStringLiteral("url"), url}, {QStringLiteral("title"), title}, {QStringLiteral("rows"), list}};
    return QJsonDocument(capture).toJson(QJsonDocument::Compact) + '\n';
}

bool appendCaptureLog(const QString& path, const QByteArray& line)
{
    // Not through a link planted at the name, and only into a regular file:
    // opening a FIFO for writing would wait for a reader, without O_NONBLOCK.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    ::flock(fd, LOCK_EX);
    const bool ok = writeWhole(fd, line);
    ::flock(fd, LOCK_UN);
    return ::close(fd) == 0 && ok;
}

} // namespace zv
