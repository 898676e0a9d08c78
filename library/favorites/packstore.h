#pragma once
#include "library/favorites/packrecord.h"
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zv {

// Path.txt and tmpPath.txt in the library's folder, and Path.txt.bak where a
// damaged store is kept before it is rewritten. Every function below takes
// that folder.
QString packStoreFile(const QString& folder);
QString packTempFile(const QString& folder);
QString packBackupFile(const QString& folder);

// The whole records of Path.txt in file order. A damaged record (binary junk
// such as NULs, a quote that never closes, a name without its directory, a
// line the system code page does not decode exactly, as a store written in
// another character set) is
// left out and reading goes on at the next line; damaged tells. std::nullopt
// when the file cannot be opened for reading (a missing file included).
// Never writes anything. A store larger than any favorites list could need
// is read only in part; truncated tells.
std::optional<QList<PackRecord>> readPackStore(const QString& folder, bool* truncated = nullptr,
                                               bool* damaged = nullptr);

// True when the text can be kept in a field of the store: the format has no
// escapes, so a double quote or a line break cannot be held.
bool packFieldStorable(const QString& text);

// Every change below runs under a lock on the store, so changes of two
// programs at once follow one another. The store is replaced in one step
// (ReplacementFile), so it is either the old or the new one; false when
// anything failed, and Path.txt is then unchanged. When the store held
// records that could not be read, the original is first kept whole as
// Path.txt.bak (nothing is written without that copy) and keptBackup is set.

// Replaces the store with these records.
bool writePackStore(const QString& folder, const QList<PackRecord>& records, bool* keptBackup = nullptr);

// Reads the store, lets change edit its records (false: nothing is written)
// and writes them back. False for a missing or oversized store.
bool updatePackStore(const QString& folder, const std::function<bool(QList<PackRecord>&)>& change,
                     bool* keptBackup = nullptr);

// Adds one record at the end of the store (created when missing); a whole
// store's existing content is kept byte for byte.
bool appendPackStore(const QString& folder, const PackRecord& record, bool* keptBackup = nullptr);

// What the user is told after a damaged store was kept as Path.txt.bak.
QString packBackupMessage(const QString& folder);

} // namespace zv
