#include "favorites/packstore.h"
#include "core/mflashdefdll.h"
#include "zorvane/common/codepage.h"
#include "zorvane/common/paths.h"
#include "zorvane/common/records.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {
// Far more than any list of favorites; a larger file is read only this far.
constexpr qint64 kMaxStoreBytes = 16 * 1024 * 1024;

struct ParsedStore {
    QList<PackRecord> records;
    bool clean = true; // every byte belongs to a complete, well-formed record
};

// A field no editor could have written: the remains of an unterminated quote
// (a line break inside) or binary junk such as NULs.
bool malformedField(const QString& field)
{
    for (QChar c : field) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    }
    return false;
}

// Fields two at a time until the end. The first malformed field ends the
// store: what follows it cannot be paired reliably.
ParsedStore parseStore(const QString& text)
{
    ParsedStore parsed;
    RecordReader reader(text);
    std::optional<QString> name;
    while (std::optional<QString> field = reader.nextField()) {
        if (malformedField(*field)) {
            parsed.clean = false;
            return parsed;
        }
        if (!name) {
            name = *field;
        } else {
            parsed.records.append(PackRecord{*name, *field});
            name.reset();
        }
    }
    if (name)
        parsed.clean = false; // a record without its directory
    // An odd number of quotes leaves the last field unterminated: it ran to
    // the end of the file, so it is not known to be whole.
    if (text.count(QLatin1Char('"')) % 2 != 0) {
        parsed.clean = false;
        if (!name && !parsed.records.isEmpty())
            parsed.records.removeLast();
    }
    return parsed;
}

struct StoreBytes {
    QByteArray bytes;
    bool truncated = false;
};

// The raw content of Path.txt; std::nullopt when it cannot be read. A store
// over the size limit is cut after its last whole line within the limit.
std::optional<StoreBytes> readStoreBytes(const QString& path)
{
    // Only a plain file is read: a pipe or a device would block or never end.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    StoreBytes content;
    content.bytes = file.read(kMaxStoreBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    if (content.bytes.size() > kMaxStoreBytes) {
        content.truncated = true;
        const qsizetype lastLine = content.bytes.lastIndexOf('\n', kMaxStoreBytes - 1);
        content.bytes.truncate(lastLine < 0 ? 0 : lastLine + 1);
    }
    return content;
}

std::optional<QByteArray> encodeStore(const QList<PackRecord>& records)
{
    QByteArray content;
    for (const PackRecord& record : records) {
        const std::optional<QByteArray> line = encodeRecord(QStringList{record.name, record.path});
        if (!line)
            return std::nullopt;
        content += *line;
    }
    return content;
}

bool writeAll(int fd, const QByteArray& content)
{
    const char* data = content.constData();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, size_t(left));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        left -= done;
    }
    return true;
}

// Writes the whole content to tmpPath.txt, syncs it, and renames it over
// Path.txt. On any failure the temporary file goes and Path.txt stays.
bool replaceStore(const QByteArray& content)
{
    const QString temporary = packTempFile();
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(packStoreFile());
    // Non-blocking, so that a pipe in the file's place fails instead of
    // waiting for a reader.
    const int fd = ::open(from.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return false; // e.g. a directory in its place, or no folder to write in
    // The store keeps the permissions it had.
    struct stat old {};
    if (::stat(to.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    bool written = writeAll(fd, content) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && std::rename(from.constData(), to.constData()) == 0)
        return true;
    ::unlink(from.constData()); // removes a link, never what it points to
    return false;
}
} // namespace

QString packStoreFile()
{
    return folderFile(libraryFolder(), QStringLiteral("Path.txt"));
}

QString packTempFile()
{
    return folderFile(libraryFolder(), QStringLiteral("tmpPath.txt"));
}

std::optional<QList<PackRecord>> readPackStore(bool* truncated)
{
    const std::optional<StoreBytes> content = readStoreBytes(packStoreFile());
    if (!content)
        return std::nullopt;
    if (truncated)
        *truncated = content->truncated;
    return parseStore(codepage::decodeLenient(content->bytes)).records;
}

bool packFieldStorable(const QString& text)
{
    return isWritableField(text);
}

bool writePackStore(const QList<PackRecord>& records)
{
    const std::optional<QByteArray> content = encodeStore(records);
    return content && replaceStore(*content);
}

bool appendPackStore(const PackRecord& record)
{
    const std::optional<QByteArray> line = encodeRecord(QStringList{record.name, record.path});
    if (!line)
        return false;

    QByteArray content;
    if (QFileInfo::exists(packStoreFile())) {
        const std::optional<StoreBytes> existing = readStoreBytes(packStoreFile());
        if (!existing || existing->truncated)
            return false; // what cannot be read whole cannot be carried over
        const ParsedStore parsed = parseStore(codepage::decodeLenient(existing->bytes));
        if (parsed.clean) {
            // The content stays byte for byte; the new line starts on a line
            // of its own.
            content = existing->bytes;
            if (!content.isEmpty() && !content.endsWith('\n') && !content.endsWith('\r'))
                content += "\r\n";
        } else {
            // After a malformed tail the new record would be swallowed by it
            // and never be seen: keep the complete records and drop the tail,
            // which no load shows anyway.
            const std::optional<QByteArray> kept = encodeStore(parsed.records);
            if (!kept)
                return false;
            content = *kept;
        }
    }
    content += *line;
    return replaceStore(content);
}

} // namespace zv
