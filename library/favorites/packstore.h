#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace zv {

// One favorite as the store keeps it: name, then directory.
struct PackRecord {
    QString name;
    QString path;
    bool operator==(const PackRecord&) const = default;
};

// Path.txt and tmpPath.txt in the library's folder.
QString packStoreFile();
QString packTempFile();

// The complete records of Path.txt in file order. An incomplete or malformed
// tail is left out. std::nullopt when the file cannot be opened for reading
// (a missing file included). Never writes anything. A store larger than any
// favorites list could need is read only in part; truncated tells.
std::optional<QList<PackRecord>> readPackStore(bool* truncated = nullptr);

// True when the text can be kept in a field of the store: the format has no
// escapes, so a double quote or a line break cannot be held.
bool packFieldStorable(const QString& text);

// Replaces the store with these records: the whole new content is written to
// tmpPath.txt first, then renamed over Path.txt, so the store is either the
// old or the new one. False when anything failed; Path.txt is then unchanged
// and no tmpPath.txt is left behind.
bool writePackStore(const QList<PackRecord>& records);

// Adds one record at the end of the store (created when missing), through
// tmpPath.txt as above; the existing content is kept byte for byte.
bool appendPackStore(const PackRecord& record);

} // namespace zv
