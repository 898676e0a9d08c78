#include "capturemanifest.h"

#include "download/sha256.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zv {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

std::optional<QByteArray> fileSha256(const QString& path)
{
    return sha256OfFile(path);
}

Manifest::~Manifest()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QByteArray Manifest::line(const ManifestEntry& entry)
{
    const QJsonObject object{{QStringLiteral("address"), entry.address},
                             {QStringLiteral("file"), entry.file},
                             {QStringLiteral("bytes"), entry.bytes},
                             {QStringLiteral("sha256"), QString::fromLatin1(entry.sha256)}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<ManifestEntry> Manifest::parseLine(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    ManifestEntry entry;
    entry.address = object.value(QStringLiteral("address")).toString();
    entry.file = object.value(QStringLiteral("file")).toString();
    const QJsonValue bytes = object.value(QStringLiteral("bytes"));
    entry.bytes = bytes.isDouble() ? qint64(bytes.toDouble()) : -1;
    entry.sha256 = object.value(QStringLiteral("sha256")).toString().toLatin1();
    // The file is a name in the folder, never a way out of it.
    if (entry.address.isEmpty() || entry.file.isEmpty() || entry.file.contains(QLatin1Char('/')) || entry.file == u".."
        || entry.bytes < 0 || entry.sha256.size() != 64)
        return std::nullopt;
    return entry;
}

bool Manifest::open(const QString& folder, QString& error)
{
    m_folder = folder;
    const QString path = folderFile(folder, QString::fromLatin1(fileName));
    const QByteArray encoded = QFile::encodeName(path);
    m_fd = ::open(encoded.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = QStringLiteral("%1: %2").arg(path, systemError());
        return false;
    }
    QFile file;
    if (!file.open(m_fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray text = file.readAll();
    file.close();
    for (const QByteArray& line : text.split('\n')) {
        if (const std::optional<ManifestEntry> entry = parseLine(line))
            m_byAddress[entry->address].append(*entry);
    }
    // A torn last line gets its end, so the next record starts a line of its own.
    if (!text.isEmpty() && !text.endsWith('\n') && !writeWhole(m_fd, "\n")) {
        error = QStringLiteral("%1: %2").arg(path, systemError());
        return false;
    }
    return true;
}

std::optional<ManifestEntry> Manifest::savedWhole(const QString& address) const
{
    QList<ManifestEntry> candidates;
    {
        const QMutexLocker lock(&m_mutex);
        candidates = m_byAddress.value(address);
    }
    // The newest record first: it names the latest copy.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        const QString path = folderFile(m_folder, it->file);
        const QFileInfo info(path);
        if (!info.isFile() || info.size() != it->bytes)
            continue;
        if (fileSha256(path) == it->sha256)
            return *it;
    }
    return std::nullopt;
}

bool Manifest::append(const ManifestEntry& entry, QString& error)
{
    const QByteArray bytes = line(entry);
    const QMutexLocker lock(&m_mutex);
    if (!writeWhole(m_fd, bytes)) {
        error = QStringLiteral("%1: %2").arg(QString::fromLatin1(fileName), systemError());
        return false;
    }
    m_byAddress[entry.address].append(entry);
    return true;
}

} // namespace zv
