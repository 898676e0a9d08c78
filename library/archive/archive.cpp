/*
 * Turns addresses into file paths under an archive folder in wget's --force-directories layout,
 * refusing any that could lead out of it, and converts index records to and from single JSON
 * lines. relativePathFor runs each path segment through segmentName (decode, refuse control
 * characters and dot names, escape "/" again) and fitName (shorten names that are too long);
 * isSafeRelativePath checks paths that come back from an index. Index::read streams the index line
 * by line under byte limits and tries each line first as a resource, then as a movie. resourceFor
 * and movieFor then find the latest record of an address.
 */
#include "library/archive/archive.h"

#include "zorvane/common/boundedread.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::archive {

namespace {

// A name in a folder may have at most so many bytes (NAME_MAX); a whole path
// is kept well below PATH_MAX with the folder in front of it.
constexpr qsizetype maxNameBytes = 255;
// What fitName keeps of a long name: 200 bytes at most, then "~" and 16 hex digits, 217 bytes in
// all, which stays below maxNameBytes.
constexpr qsizetype shortenedPrefixBytes = 200;
// The whole relative path's limit in UTF-8 bytes; relativePathFor refuses anything longer.
constexpr qsizetype maxPathBytes = 3072;

// Used on raw decoded bytes: C0 controls and DEL only. Bytes from 0x80 up pass, since they may be
// part of UTF-8.
bool holdsControlBytes(const QByteArray& bytes)
{
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

// Used on decoded text, so the C1 range U+0080 to U+009F counts as well; as single bytes that
// range belongs to UTF-8 sequences.
bool holdsControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F))
            return true;
    }
    return false;
}

// -1 marks a scheme that relativePathFor refuses. The caller lowercases the scheme first, so
// "HTTP" matches too.
int defaultPort(const QString& scheme)
{
    if (scheme == u"http")
        return 80;
    if (scheme == u"https")
        return 443;
    if (scheme == u"ftp")
        return 21;
    return -1;
}

// Returns the text only when the decoder reports no error, so bytes that are not valid UTF-8 give
// std::nullopt instead of replacement characters.
std::optional<QString> strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A name too long for a folder keeps its first bytes (whole characters) and
// gets "~" and a hash of the whole name, so two long names stay apart.
QString fitName(const QString& name)
{
    // Names that fit are returned unchanged, so short names never get a hash.
    const QByteArray bytes = name.toUtf8();
    if (bytes.size() <= maxNameBytes)
        return name;
    qsizetype cut = shortenedPrefixBytes;
    // A byte of the form 10xxxxxx continues a character; stepping back to a lead byte makes
    // left(cut) end on a whole character. For example, if byte 200 continues a character that
    // starts at byte 199, cut becomes 199.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut; // not inside a character
    // The hash covers the full name, so two names with the same first 200 bytes still get
    // different files.
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16);
    return QString::fromUtf8(bytes.left(cut)) + QLatin1Char('~') + QString::fromLatin1(hash);
}

// One segment of the path as a file name: decoded, an encoded "/" kept as
// %2F. std::nullopt when it cannot be one.
std::optional<QString> segmentName(const QString& encoded)
{
    // The fully encoded path is ASCII, so toLatin1 loses nothing. Decoding comes before the dot
    // check, so "%2E%2E" is refused like "..".
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded.toLatin1());
    if (holdsControlBytes(decoded) || decoded == "." || decoded == "..")
        return std::nullopt;
    // Bytes that are no UTF-8 stay in their encoded form.
    std::optional<QString> text = strictUtf8(decoded);
    // Undecodable bytes keep their escaped form, such as "%FF"; it holds no "/", since the path
    // was split on "/" before.
    if (!text)
        return encoded;
    if (holdsControlCharacters(*text))
        return std::nullopt;
    // A decoded "/" would add a folder level, so it is escaped again: "b%2Fc" stays one name,
    // "b%2Fc".
    text->replace(QLatin1Char('/'), QStringLiteral("%2F"));
    return text;
}

} // namespace

QString relativePathFor(const QUrl& url)
{
    if (!url.isValid() || url.isRelative())
        return QString();
    const QString scheme = url.scheme().toLower();
    const int schemePort = defaultPort(scheme);
    if (schemePort < 0)
        return QString();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // A host with the index's own name would be a folder at the archive's root that clashes with
    // the index file.
    if (host.isEmpty() || host == u"." || host == u".." || host.contains(QLatin1Char('/'))
        || host.contains(QLatin1Char('\\')) || holdsControlCharacters(host) || host == QLatin1String(indexFileName))
        return QString();
    // QUrl gives an IPv6 host without brackets; putting them back keeps its colons apart from an
    // added ":PORT".
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // IPv6
    const int port = url.port();
    // port() is -1 when the address names none, so that case and the scheme's own port both leave
    // the host bare.
    if (port >= 0 && port != schemePort)
        host += QLatin1Char(':') + QString::number(port);

    QStringList names{host};
    const QString path = url.path(QUrl::FullyEncoded);
    const QStringList segments = path.split(QLatin1Char('/'));
    // The last segment is the file's; "" (a path ending in "/", or none) is the folder's index.
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        if (segments.at(i).isEmpty())
            continue;
        const std::optional<QString> name = segmentName(segments.at(i));
        if (!name)
            return QString();
        names.append(fitName(*name));
    }
    QString last = segments.isEmpty() ? QString() : segments.last();
    if (last.isEmpty()) {
        last = QStringLiteral("index.html");
    } else {
        const std::optional<QString> name = segmentName(last);
        if (!name)
            return QString();
        last = *name;
    }
    // hasQuery is true for a bare "?" too, which yields a name such as "index.html?".
    if (url.hasQuery()) {
        QString query = url.query(QUrl::FullyEncoded);
        // The query is not decoded, only checked for control characters, and its "/" are escaped
        // so that it stays inside the file name.
        if (holdsControlCharacters(query))
            return QString();
        query.replace(QLatin1Char('/'), QStringLiteral("%2F"));
        last += QLatin1Char('?') + query;
    }
    // The query is part of the name, so a long query is shortened and hashed along with it.
    names.append(fitName(last));
    const QString relative = names.join(QLatin1Char('/'));
    // The host never goes through fitName; this limit on the whole path bounds it as well.
    if (relative.toUtf8().size() > maxPathBytes)
        return QString();
    return relative;
}

QString addressKey(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

// Empty segments are refused, so "a//b" and a trailing "/" fail. Names over 255 bytes fail too;
// fitName never produces those.
bool isSafeRelativePath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || holdsControlCharacters(path))
        return false;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment.isEmpty() || segment == u"." || segment == u".." || segment.toUtf8().size() > maxNameBytes)
            return false;
    }
    return true;
}

namespace {

// Compact JSON escapes line breaks inside strings, so each record takes exactly one line.
QByteArray lineOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// Arrays, scalars and broken JSON all give std::nullopt.
std::optional<QJsonObject> objectOf(const QByteArray& line)
{
    QJsonParseError parsed;
    const QJsonDocument document = QJsonDocument::fromJson(line, &parsed);
    if (parsed.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A field that should be text; a number stands for its digits, anything else for nothing.
QString textField(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble());
    return QString();
}

} // namespace

QByteArray toJsonLine(const ResourceRecord& record)
{
    // Every field is written, empty ones included, so a line always carries "url" and never
    // "movie".
    QJsonObject object{{QStringLiteral("url"), record.url},
                       {QStringLiteral("file"), record.file},
                       {QStringLiteral("status"), record.status},
                       {QStringLiteral("bytes"), record.bytes},
                       {QStringLiteral("sha256"), record.sha256},
                       {QStringLiteral("type"), record.type},
                       {QStringLiteral("loadedBy"), record.loadedBy}};
    return lineOf(object);
}

QByteArray toJsonLine(const MovieRecord& record)
{
    QJsonObject object{{QStringLiteral("movie"), record.movie},
                       {QStringLiteral("page"), record.page},
                       {QStringLiteral("flashvars"), record.flashvars},
                       {QStringLiteral("width"), record.width},
                       {QStringLiteral("height"), record.height}};
    return lineOf(object);
}

// Only a non-empty string "url" is required; every other field falls back to an empty or zero
// value when missing or of the wrong type.
std::optional<ResourceRecord> resourceFromJson(const QByteArray& line)
{
    const std::optional<QJsonObject> object = objectOf(line);
    if (!object)
        return std::nullopt;
    const QJsonValue url = object->value(QLatin1String("url"));
    if (!url.isString() || url.toString().isEmpty())
        return std::nullopt;
    ResourceRecord record;
    record.url = url.toString();
    record.file = object->value(QLatin1String("file")).toString();
    // An empty file means nothing was saved. A non-empty one must stay inside the archive, or the
    // whole line is refused.
    if (!record.file.isEmpty() && !isSafeRelativePath(record.file))
        return std::nullopt;
    const QJsonValue status = object->value(QLatin1String("status"));
    // Anything that is not a number between 0 and 999 counts as "no answer", for example -1 or
    // 1000 gives 0.
    record.status = status.isDouble() && status.toDouble() >= 0 && status.toDouble() <= 999 ? status.toInt() : 0;
    // A negative or missing byte count becomes 0.
    record.bytes = qMax<qint64>(0, object->value(QLatin1String("bytes")).toInteger());
    record.sha256 = object->value(QLatin1String("sha256")).toString();
    record.type = object->value(QLatin1String("type")).toString();
    record.loadedBy = object->value(QLatin1String("loadedBy")).toString();
    return record;
}

// Index::read tries this only after resourceFromJson has refused the line, so a line carrying both
// a valid "url" and a "movie" counts as a resource.
std::optional<MovieRecord> movieFromJson(const QByteArray& line)
{
    const std::optional<QJsonObject> object = objectOf(line);
    if (!object)
        return std::nullopt;
    const QJsonValue movie = object->value(QLatin1String("movie"));
    if (!movie.isString() || movie.toString().isEmpty())
        return std::nullopt;
    MovieRecord record;
    record.movie = movie.toString();
    record.page = textField(*object, "page");
    record.flashvars = textField(*object, "flashvars");
    record.width = textField(*object, "width");
    record.height = textField(*object, "height");
    return record;
}

std::optional<Index> Index::read(const QString& dir, QString* error)
{
    QString failure;
    auto fail = [&](const QString& why) -> std::optional<Index> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString path = dir + QLatin1Char('/') + QLatin1String(indexFileName);
    OpenRegular how;
    how.noFollow = true;
    // noFollow makes a symbolic link at the index's name fail here rather than being read.
    const int fd = openRegularFile(path, how, failure);
    if (fd < 0)
        return fail(failure);
    struct stat status {};
    // The size from fstat refuses a large file before any line is read; the bytesRead check in the
    // loop below bounds growth after that.
    if (::fstat(fd, &status) != 0 || status.st_size > maxIndexBytes) {
        ::close(fd);
        return fail(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxIndexBytes));
    }
    Index index;
    LineReader reader(fd, maxLineBytes);
    QByteArray line;
    for (;;) {
        // LineReader returns each line in line; LongLine reports a line over maxLineBytes, which
        // is skipped whole.
        const LineReader::Next next = reader.next(line);
        if (next == LineReader::Next::End)
            break;
        if (next == LineReader::Next::Failed || next == LineReader::Next::TimedOut) {
            const int systemError = reader.systemError();
            ::close(fd);
            return fail(QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(systemError))));
        }
        // A file that grows while it is read stops at the limit all the same.
        if (reader.bytesRead() > maxIndexBytes) {
            ::close(fd);
            return fail(QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxIndexBytes));
        }
        if (next == LineReader::Next::LongLine) {
            ++index.skippedLines;
            continue;
        }
        // Blank lines are passed over without counting them as skipped.
        if (line.trimmed().isEmpty())
            continue;
        if (std::optional<ResourceRecord> resource = resourceFromJson(line)) {
            index.resources.append(std::move(*resource));
            continue;
        }
        if (std::optional<MovieRecord> movie = movieFromJson(line)) {
            index.movies.append(std::move(*movie));
            continue;
        }
        // Neither a resource nor a movie: not a JSON object, no usable "url" or "movie", or a file
        // path outside the archive.
        ++index.skippedLines;
    }
    ::close(fd);
    return index;
}

// Searches from the end, so when an address appears on several lines the latest one wins. Each
// lookup is a linear scan.
const ResourceRecord* Index::resourceFor(const QString& url) const
{
    for (qsizetype i = resources.size() - 1; i >= 0; --i) {
        if (resources.at(i).url == url)
            return &resources.at(i);
    }
    return nullptr;
}

const MovieRecord* Index::movieFor(const QString& url) const
{
    for (qsizetype i = movies.size() - 1; i >= 0; --i) {
        if (movies.at(i).movie == url)
            return &movies.at(i);
    }
    return nullptr;
}

} // namespace zv::archive
