#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// An archive of movies and everything they load: the files in the layout of
// wget --force-directories under one folder, and its index.
namespace zv::archive {

// The index's file name, directly in the archive's folder.
inline constexpr char indexFileName[] = "zorvane-archive.jsonl";

// Where an address is saved, relative to the archive's folder, in the layout
// of wget --force-directories: HOST[:PORT]/PATH. The port only when it is not
// the scheme's default; the query kept in the file name as wget keeps it
// ("?" stays, a "/" in it becomes %2F); a path ending in "/" gets
// "index.html". Path segments are percent-decoded (an encoded "/" stays
// %2F); a segment longer than a file name may be is shortened and marked with
// a hash of the whole. Returns an empty string for an address that cannot be
// placed safely (not http, https or ftp, no host, "." or ".." as a segment,
// control characters, the index's own name, too long as a whole): nothing
// may be written outside the folder.
QString relativePathFor(const QUrl& url);

// How an address is written in the index ("url", "movie", "loadedBy"): fully
// percent-encoded, without its fragment. Look addresses up by this form.
QString addressKey(const QUrl& url);

// Whether a relative path read from an index stays inside the archive: no
// leading "/", no empty, "." or ".." segment, no control characters.
bool isSafeRelativePath(const QString& path);

// One address fetched while a movie played. file is empty when nothing was
// saved for it (an error answer, a failed fetch).
struct ResourceRecord {
    QString url;
    QString file;
    int status = 0;      // the HTTP status; 0 when no answer came
    qint64 bytes = 0;
    QString sha256;      // lower-case hex of the saved bytes
    QString type;        // the answer's Content-Type
    QString loadedBy;    // the movie whose play asked for it
};

// One movie of a page, with what the page gave it.
struct MovieRecord {
    QString movie;
    QString page;
    QString flashvars;
    QString width;
    QString height;
};

// DIR/zorvane-archive.jsonl: one JSON object per line; resources carry
// "url", movies carry "movie". A later line for the same address stands over
// an earlier one.
class Index {
public:
    // The most bytes read of an index, and of one of its lines.
    static constexpr qint64 maxIndexBytes = qint64(256) << 20;
    static constexpr qint64 maxLineBytes = qint64(1) << 20;

    // Reads dir's index, bounded: std::nullopt, with error, when it is
    // missing, not a regular file (a symlink is refused), longer than
    // maxIndexBytes or unreadable. A line that is too long, not a JSON
    // object, or without a string "url" or "movie" is passed over and
    // counted in skippedLines; so is a resource whose file would leave dir.
    static std::optional<Index> read(const QString& dir, QString* error);

    QList<ResourceRecord> resources;
    QList<MovieRecord> movies;
    int skippedLines = 0;

    // The last record of that address; nullptr when there is none.
    const ResourceRecord* resourceFor(const QString& url) const;
    const MovieRecord* movieFor(const QString& url) const;
};

// One line of the index, with its "\n".
QByteArray toJsonLine(const ResourceRecord& record);
QByteArray toJsonLine(const MovieRecord& record);

// A line read back: std::nullopt when it is not one (see Index::read).
std::optional<ResourceRecord> resourceFromJson(const QByteArray& line);
std::optional<MovieRecord> movieFromJson(const QByteArray& line);

} // namespace zv::archive
