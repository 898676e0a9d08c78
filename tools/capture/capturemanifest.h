#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <optional>

namespace zv {

// One movie saved into a collection's folder.
struct ManifestEntry {
    QString address;
    QString file; // its name in the folder
    qint64 bytes = 0;
    QByteArray sha256; // hex, lower case
};

// The SHA-256 of the file at path in lower-case hex; std::nullopt when it
// cannot be read.
std::optional<QByteArray> fileSha256(const QString& path);

// zorvane-manifest.jsonl in a collection's folder: one JSON object per saved
// movie (address, file, bytes, sha256), appended and written through as each
// movie is saved, so that a run cut short keeps what it recorded. A line that
// is not a whole record (the last line of a run killed while writing it) is
// passed over. Safe to use from several threads.
class Manifest {
public:
    static constexpr char fileName[] = "zorvane-manifest.jsonl";

    Manifest() = default;
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Reads the records of the manifest in folder and opens it to append;
    // false, with a one-line error, when it cannot be read or written.
    bool open(const QString& folder, QString& error);

    // The record of address whose file is in the folder whole: present, of
    // the recorded size and SHA-256.
    std::optional<ManifestEntry> savedWhole(const QString& address) const;

    // Appends the record with one write; false, with a one-line error, when
    // it could not be written.
    bool append(const ManifestEntry& entry, QString& error);

    static QByteArray line(const ManifestEntry& entry);
    static std::optional<ManifestEntry> parseLine(const QByteArray& line);

private:
    QString m_folder;
    int m_fd = -1;
    mutable QMutex m_mutex;
    QHash<QString, QList<ManifestEntry>> m_byAddress;
};

} // namespace zv
