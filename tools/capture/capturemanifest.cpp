#include "capturemanifest.h"
#include "captureoutput.h"

#include "library/download/savemovie.h"
#include "library/download/sha256.h"
#include "zorvane/common/boundedread.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The SHA-256 of a plain file at path, read through a descriptor that is not
// a symlink's; std::nullopt when there is none, or it is not expectedBytes long.
std::optional<QByteArray> plainFileSha256(const QString& path, qint64 expectedBytes)
{
    QString error;
    OpenRegular how;
    how.noFollow = true;
    const int fd = openRegularFile(path, how, error);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> digest;
    if (::fstat(fd, &status) == 0 && status.st_size == expectedBytes) {
        // Read to the size the file had when opened, never further.
        digest = sha256OfDescriptor(fd, status.st_size);
    }
    ::close(fd);
    return digest;
}

} // namespace

void Manifest::settle(const MovieReport& report)
{
    if (report.error.isEmpty() && !report.file.isEmpty())
        settleAddress(report.address,
                      ManifestEntry{report.address, QFileInfo(report.file).fileName(), report.bytes, report.sha256},
                      QString());
    else
        settleAddress(report.address, std::nullopt,
                      report.error.isEmpty() ? QStringLiteral("not saved") : report.error);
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
    // The folder may be shared: a symlink, a FIFO or a device planted at the
    // name is refused, never written through or waited on.
    OpenRegular how;
    how.flags = O_RDWR | O_APPEND | O_CREAT;
    how.noFollow = true;
    how.mode = 0644;
    m_fd = openRegularFile(path, how, error);
    if (m_fd < 0)
        return false;
    struct stat status {};
    if (::fstat(m_fd, &status) != 0) {
        error = QStringLiteral("%1: %2").arg(path, systemError());
        return false;
    }
    if (status.st_size > maxBytes) {
        error = QStringLiteral("%1: more than %2 bytes; not a manifest this program wrote").arg(path).arg(maxBytes);
        return false;
    }
    // Read in lines, no further than the size it had: appends of another
    // run at the same time are not waited for.
    LineReader reader(m_fd, maxLine);
    QByteArray record;
    qint64 lastByte = -1;
    for (;;) {
        const LineReader::Next next = reader.next(record);
        if (next == LineReader::Next::End || reader.bytesRead() > status.st_size + maxLine)
            break;
        if (next == LineReader::Next::Failed || next == LineReader::Next::TimedOut) {
            error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(reader.systemError())));
            return false;
        }
        if (next != LineReader::Next::Line)
            continue;
        if (const std::optional<ManifestEntry> entry = parseLine(record))
            m_byAddress[entry->address].append(*entry);
    }
    char last = '\n';
    if (status.st_size > 0 && ::pread(m_fd, &last, 1, status.st_size - 1) == 1)
        lastByte = uchar(last);
    // A torn last line gets its end, so the next record starts a line of its own.
    if (lastByte >= 0 && lastByte != '\n' && !writeWhole(m_fd, "\n")) {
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
    // The newest record first: it names the latest copy. Only a plain file
    // in the folder counts: a symlink planted under the name is no copy.
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        if (plainFileSha256(folderFile(m_folder, it->file), it->bytes) == it->sha256)
            return *it;
    }
    return std::nullopt;
}

Manifest::Claim Manifest::claim(MovieReport& report, const QString& dir, bool wait)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_claims.contains(report.address)) {
            while (!m_claims.value(report.address).settled) {
                if (!wait)
                    return Claim::Pending;
                m_settled.wait(&m_mutex);
            }
            const ClaimState state = m_claims.value(report.address);
            if (state.saved) {
                report.skipped = true;
                report.file = movieTargetPath(dir, state.saved->file);
                report.bytes = state.saved->bytes;
                report.sha256 = state.saved->sha256;
            } else {
                report.error = QStringLiteral("listed again; not saved the first time: ") + state.error;
            }
            return Claim::Decided;
        }
        m_claims.insert(report.address, ClaimState{});
    }
    // Hashing the copy there takes time: other addresses are claimed meanwhile.
    if (const std::optional<ManifestEntry> saved = savedWhole(report.address)) {
        settleAddress(report.address, saved, QString());
        report.skipped = true;
        report.file = movieTargetPath(dir, saved->file);
        report.bytes = saved->bytes;
        report.sha256 = saved->sha256;
        return Claim::Decided;
    }
    return Claim::Mine;
}

void Manifest::settleAddress(const QString& address, std::optional<ManifestEntry> saved, const QString& error)
{
    const QMutexLocker lock(&m_mutex);
    ClaimState& state = m_claims[address];
    state.settled = true;
    state.saved = std::move(saved);
    state.error = error;
    m_settled.wakeAll();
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
