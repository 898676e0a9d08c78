#include "library/favorites/packstore.h"
#include "zorvane/common/codepage.h"
#include "zorvane/common/paths.h"
#include "zorvane/common/records.h"
#include "zorvane/common/replacementfile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

// The store's text, and where in it lie the lines whose bytes the character
// set does not decode exactly (their characters there are U+FFFD stand-ins).
struct DecodedStore {
    QString text;
    QList<std::pair<qsizetype, qsizetype>> inexact; // [begin, end) in text, in order
};

DecodedStore decodeStore(const QByteArray& bytes)
{
    DecodedStore decoded;
    if (std::optional<QString> exact = codepage::decode(bytes)) {
        decoded.text = std::move(*exact);
        return decoded;
    }
    // Line by line: no character set of a locale holds a line feed inside a
    // character, so a line decodes on its own as it does in the whole.
    for (qsizetype from = 0; from < bytes.size();) {
        const qsizetype feed = bytes.indexOf('\n', from);
        const qsizetype to = feed < 0 ? bytes.size() : feed + 1;
        const QByteArray line = bytes.mid(from, to - from);
        const qsizetype begin = decoded.text.size();
        if (std::optional<QString> exact = codepage::decode(line)) {
            decoded.text += *exact;
        } else {
            decoded.text += codepage::decodeLenient(line);
            decoded.inexact.append({begin, decoded.text.size()});
        }
        from = to;
    }
    return decoded;
}

// Whether [begin, end) of the text holds any of a line that did not decode
// exactly.
bool touchesInexact(const DecodedStore& decoded, qsizetype begin, qsizetype end)
{
    const auto after = std::lower_bound(decoded.inexact.begin(), decoded.inexact.end(), begin,
                                        [](const std::pair<qsizetype, qsizetype>& line, qsizetype at) {
                                            return line.second <= at;
                                        });
    return after != decoded.inexact.end() && after->first < end;
}

// Records of two fields until the end. A damaged record (a malformed field,
// a name without its directory, a field whose quote never closes) is left
// out, and reading goes on at the line after the one where it began: one bad
// record never hides the ones after it.
ParsedStore parseStore(const DecodedStore& decoded)
{
    const QString& text = decoded.text;
    ParsedStore parsed;
    RecordReader reader(text);
    while (!reader.atEnd()) {
        // Where the record's first field begins (past blank lines).
        qsizetype start = reader.position();
        while (start < text.size() && QStringView(u" \r\n").contains(text[start]))
            ++start;
        const std::optional<QString> name = reader.nextField();
        if (!name)
            break;
        // The writer puts a record on one line: a name must be followed by a
        // comma and its directory.
        const bool nameWhole = !malformedField(*name) && !reader.lastFieldUnterminated() && reader.afterComma();
        const std::optional<QString> path = nameWhole ? reader.nextField() : std::nullopt;
        if (nameWhole && path && !malformedField(*path) && !reader.lastFieldUnterminated()) {
            // A record whose bytes the character set does not decode
            // exactly would lose its names to U+FFFD in the next rewrite.
            if (!touchesInexact(decoded, start, reader.position())) {
                parsed.records.append(PackRecord{*name, *path});
                continue;
            }
            parsed.clean = false;
            continue;
        }
        parsed.clean = false;
        reader.skipLineAt(start);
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

// Holds the store's lock while it lives: every read-modify-write of the store
// runs under it, so two programs changing the store at once lose nothing.
// The lock is on the store's folder itself, which is never replaced.
class StoreLock {
public:
    explicit StoreLock(const QString& folder)
    {
        m_fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~StoreLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// What the store holds now, for a rewrite: its bytes, and whether all of them
// were read as whole records.
struct CurrentStore {
    bool exists = false;
    StoreBytes content;
    ParsedStore parsed;
    bool whole() const { return !exists || (parsed.clean && !content.truncated); }
};

std::optional<CurrentStore> readCurrentStore(const QString& folder)
{
    CurrentStore current;
    current.exists = QFileInfo::exists(packStoreFile(folder));
    if (!current.exists)
        return current;
    std::optional<StoreBytes> content = readStoreBytes(packStoreFile(folder));
    if (!content)
        return std::nullopt; // what cannot be read at all is not replaced
    current.content = std::move(*content);
    current.parsed = parseStore(decodeStore(current.content.bytes));
    return current;
}

// Replaces the store with content. A store with records that could not be
// read is first kept whole as Path.txt.bak; without that copy nothing is
// written. Call with the lock held.
bool replaceStore(const QString& folder, const CurrentStore& current, const QByteArray& content, bool* keptBackup)
{
    if (!current.whole()) {
        QFile original(packStoreFile(folder));
        if (!original.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = original.readAll();
        if (original.error() != QFileDevice::NoError || !replaceFileContent(packBackupFile(folder), bytes))
            return false;
        if (keptBackup)
            *keptBackup = true;
    }
    ReplacementFile file(packStoreFile(folder));
    file.keepTargetMode();
    return file.open() && file.device().write(content) == content.size() && file.commit();
}
} // namespace

QString packStoreFile(const QString& folder)
{
    return folderFile(folder, QStringLiteral("Path.txt"));
}

QString packTempFile(const QString& folder)
{
    return folderFile(folder, QStringLiteral("tmpPath.txt"));
}

QString packBackupFile(const QString& folder)
{
    return folderFile(folder, QStringLiteral("Path.txt.bak"));
}

std::optional<QList<PackRecord>> readPackStore(const QString& folder, bool* truncated, bool* damaged)
{
    const std::optional<StoreBytes> content = readStoreBytes(packStoreFile(folder));
    if (!content)
        return std::nullopt;
    if (truncated)
        *truncated = content->truncated;
    ParsedStore parsed = parseStore(decodeStore(content->bytes));
    if (damaged)
        *damaged = !parsed.clean;
    return std::move(parsed.records);
}

QString packBackupMessage(const QString& folder)
{
    return QStringLiteral("收藏夹文件里有不能读取的记录，原来的文件已保存为：") + QChar(10) + packBackupFile(folder);
}

bool packFieldStorable(const QString& text)
{
    return isWritableField(text);
}

bool writePackStore(const QString& folder, const QList<PackRecord>& records, bool* keptBackup)
{
    const std::optional<QByteArray> content = encodeStore(records);
    if (!content)
        return false;
    const StoreLock lock(folder);
    if (!lock.held())
        return false;
    const std::optional<CurrentStore> current = readCurrentStore(folder);
    return current && replaceStore(folder, *current, *content, keptBackup);
}

bool updatePackStore(const QString& folder, const std::function<bool(QList<PackRecord>&)>& change,
                     bool* keptBackup)
{
    const StoreLock lock(folder);
    if (!lock.held())
        return false;
    const std::optional<CurrentStore> current = readCurrentStore(folder);
    if (!current || !current->exists || current->content.truncated)
        return false;
    QList<PackRecord> records = current->parsed.records;
    if (!change(records))
        return false;
    const std::optional<QByteArray> content = encodeStore(records);
    return content && replaceStore(folder, *current, *content, keptBackup);
}

bool appendPackStore(const QString& folder, const PackRecord& record, bool* keptBackup)
{
    const std::optional<QByteArray> line = encodeRecord(QStringList{record.name, record.path});
    if (!line)
        return false;

    const StoreLock lock(folder);
    if (!lock.held())
        return false;
    const std::optional<CurrentStore> current = readCurrentStore(folder);
    if (!current || current->content.truncated)
        return false; // what cannot be read whole cannot be carried over
    QByteArray content;
    if (current->whole()) {
        // The content stays byte for byte; the new line starts on a line of
        // its own.
        content = current->content.bytes;
        if (!content.isEmpty() && !content.endsWith('\n') && !content.endsWith('\r'))
            content += "\r\n";
    } else {
        // Damaged records would swallow the new one or hide it: the store is
        // rewritten from the records that could be read (the original goes
        // to Path.txt.bak).
        const std::optional<QByteArray> kept = encodeStore(current->parsed.records);
        if (!kept)
            return false;
        content = *kept;
    }
    content += *line;
    return replaceStore(folder, *current, content, keptBackup);
}

} // namespace zv
