#include "capturelog.h"
#include "zorvane/common/fileroutines.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    const bool ok = writeWhole(fd, line);
    ::flock(fd, LOCK_UN);
    return ::close(fd) == 0 && ok;
}

} // namespace zv
