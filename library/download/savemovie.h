#pragma once
#include <QString>
#include <optional>

namespace zv {

class Transfer;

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

// Target path of a movie: directory + "/" + fileName, without a second "/"
// when the directory already ends in one.
QString movieTargetPath(const QString& directory, const QString& fileName);

// Fetches address and puts the body at targetPath, replacing the file there
// only when the whole body has arrived and been written. Whatever the outcome
// no partial or temporary file remains, and a missing directory is not
// created. After the fetch has returned, the transfer is not touched again
// (its owner may be gone by then).
SaveResult saveMovie(Transfer& transfer, const QString& address, const QString& targetPath,
                     const MovieLimits& limits = {});

// The proposed name and the ones tried after it: "a.swf", "a-2.swf",
// "a-3.swf" ... (the number goes before a final ".swf", else at the end).
QString numberedFileName(const QString& fileName, int number);

// As saveMovie, but never replaces a file: the movie goes under fileName in
// directory, or the first numbered name (numberedFileName) that is free at
// that moment; two runs at once never get one name. result.path tells.
SaveResult saveNewMovie(Transfer& transfer, const QString& address, const QString& directory,
                        const QString& fileName, const MovieLimits& limits = {});

} // namespace zv
