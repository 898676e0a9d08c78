#pragma once
#include <QString>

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
};

// Target path of a movie: directory + "/" + fileName, without a second "/"
// when the directory already ends in one.
QString movieTargetPath(const QString& directory, const QString& fileName);

// Fetches address and puts the body at targetPath, replacing the file there
// only when the whole body has arrived and been written. Whatever the outcome
// no partial or temporary file remains, and a missing directory is not
// created. After the fetch has returned, the transfer is not touched again
// (its owner may be gone by then).
SaveResult saveMovie(Transfer& transfer, const QString& address, const QString& targetPath);

} // namespace zv
