#include "capturelog.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    bool ok = true;
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    ::flock(fd, LOCK_UN);
    return ::close(fd) == 0 && ok;
}

} // namespace zv
