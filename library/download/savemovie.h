#pragma once
#include "zorvane/platform/transfer.h"
#include <QHash>
#include <QMutex>
#include <QString>
#include <optional>
#include <vector>

namespace zv {

// How saving one movie ended.
enum class SaveOutcome {
    Saved,     // the target now holds the whole body
    Empty,     // the answer had no bytes: nothing written, the old file kept
    Failed,    // fetch or write failed: the old file kept
    Cancelled, // the transfer was cancelled: the old file kept
};

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::Failed;
    qint64 bytes = 0;
    QString error; // for Failed and Cancelled
    QString path;  // Saved: where the movie now is
    QByteArray sha256; // Saved, when asked for: the body's SHA-256 in lower-case hex
    int httpStatus = 0; // the final answer's HTTP status, 0 when none came
};

// What a movie may take. An endless body stops at maxBytes, and no movie
// leaves less than the reserve free on the disk it is saved to: reserveBytes
// when given, else 64 MiB or a twentieth of the disk, whichever is less (so a
// small disk still takes a movie that fits).
struct MovieLimits {
    static constexpr qint64 defaultMaxBytes = qint64(1) << 30;      // 1 GiB
    static constexpr qint64 defaultReserveBytes = qint64(64) << 20; // 64 MiB
    qint64 maxBytes = defaultMaxBytes;
    std::optional<qint64> reserveBytes;
};

// The numbered names (numberedFileName) a run has given out, per proposed
// name: the next movie of that name starts its search for a free name after
// them, not at the name itself again. Safe to use from several threads.
class TakenNames {
public:
    int firstFree(const QString& fileName) const;
    void took(const QString& fileName, int number);

private:
    mutable QMutex m_mutex;
    QHash<QString, int> m_next;
};

// What saving a movie does besides putting the body in place.
struct SaveExtras {
    // result.sha256, taken from the body as it is written (the file is not
    // read back). Off by default: it costs processor time on large movies.
    bool sha256 = false;
    // For saveNewMovie: the names this run took, so that many movies of one
    // name do not try every taken name again (nullptr: start at the name).
    TakenNames* taken = nullptr;
    // What the fetch sends besides the address: the page as Referer, the
    // browser's cookies (held in memory only).
    FetchContext context;
};

// Target path of a movie: directory + "/" + fileName, without a second "/"
// when the directory already ends in one.
QString movieTargetPath(const QString& directory, const QString& fileName);

// Fetches address and puts the body at targetPath, replacing the file there
// only when the whole body has arrived and been written. Whatever the outcome
// no partial or temporary file remains, and a missing directory is not
// created. After the fetch has returned, the transfer is not touched again
// (its owner may be gone by then).
SaveResult saveMovie(Transfer& transfer, const QString& address, const QString& targetPath,
                     const MovieLimits& limits = {}, const SaveExtras& extras = {});

// The proposed name and the ones tried after it: "a.swf", "a-2.swf",
// "a-3.swf" ... (the number goes before a final ".swf", else at the end).
QString numberedFileName(const QString& fileName, int number);

// As saveMovie, but never replaces a file: the movie goes under fileName in
// directory, or the first numbered name (numberedFileName) that is free at
// that moment; two runs at once never get one name. result.path tells.
SaveResult saveNewMovie(Transfer& transfer, const QString& address, const QString& directory,
                        const QString& fileName, const MovieLimits& limits = {}, const SaveExtras& extras = {});

// Movies saved as saveNewMovie saves them, made durable together. Each body
// goes to an unnamed file that is kept open; finish() syncs the folder's
// file system once for all of them, then gives each its free name and syncs
// the folder once. So no movie has a name before its body is on the disk, as
// with saveNewMovie, for one sync of the file system per group instead of two
// syncs per movie. Each held movie keeps a file descriptor open: finish a
// group after a bounded number of movies.
class NewMovieGroup {
public:
    // taken: as SaveExtras::taken, for the names given in finish().
    explicit NewMovieGroup(const QString& directory, TakenNames* taken = nullptr);
    ~NewMovieGroup(); // what was not finished is dropped, nothing named
    NewMovieGroup(const NewMovieGroup&) = delete;
    NewMovieGroup& operator=(const NewMovieGroup&) = delete;

    // Fetches the movie; its index in the group. A movie that failed (or was
    // empty) holds nothing and keeps its outcome.
    int add(Transfer& transfer, const QString& address, const QString& fileName, const MovieLimits& limits = {},
            const SaveExtras& extras = {});
    int size() const;
    // The bytes of the movies held, not yet named.
    qint64 heldBytes() const { return m_bytes; }

    // Syncs and names the movies held; the results of every movie added, in
    // order (path set for each Saved). The group is empty afterwards.
    std::vector<SaveResult> finish();

private:
    struct Pending;
    QString m_directory;
    TakenNames* m_taken;
    std::vector<Pending> m_pending;
    qint64 m_bytes = 0;
};

} // namespace zv
