#pragma once
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <memory>
#include <optional>

namespace zv {

// One movie saved into a collection's folder.
struct ManifestEntry {
    QString address;
    QString file; // its name in the folder
    qint64 bytes = 0;
    QByteArray sha256; // hex, lower case
};

struct MovieReport;

// zorvane-manifest.jsonl in a collection's folder: one JSON object per saved
// movie (address, file, bytes, sha256), appended and written through as each
// movie is saved, so that a run cut short keeps what it recorded. A line that
// is not a whole record (the last line of a run killed while writing it) is
// passed over. The file must be a plain file in the folder (a symlink, a FIFO
// or a device at its name is refused) of at most maxBytes. Safe to use from
// several threads.
class Manifest {
public:
    static constexpr char fileName[] = "zorvane-manifest.jsonl";
    static constexpr qint64 maxBytes = 256 * 1024 * 1024;
    static constexpr qint64 maxLine = 64 * 1024; // a longer record is passed over

    Manifest() = default;
    ~Manifest();
    Manifest(const Manifest&) = delete;
    Manifest& operator=(const Manifest&) = delete;

    // Reads the records of the manifest in folder and opens it to append;
    // false, with a one-line error, when it cannot be read or written.
    bool open(const QString& folder, QString& error);

    // The record of address whose file is in the folder whole: a plain file
    // (no symlink) of the recorded size and SHA-256.
    std::optional<ManifestEntry> savedWhole(const QString& address) const;

    // What a claim of an address found (see claim).
    enum class Claim {
        Mine,    // the caller saves the movie, then settles the claim
        Decided, // the report is filled: saved before (skipped), or the first try's error
        Pending, // another caller holds it unsettled (only when not waiting)
    };

    // Claims address for this run: each address is saved at most once per
    // run, however often its pages list it. The first claim is the caller's
    // (Mine) unless the folder has the movie saved whole already (Decided,
    // the report says skipped). A later claim of an address still held is
    // Pending, or with wait, waits until the holder settles it. Whoever waits
    // must hold no unsettled claim of its own, or two callers could wait for
    // each other.
    Claim claim(MovieReport& report, const QString& dir, bool wait);

    // Settles the caller's claim of report.address from what became of it:
    // saved when the report names a file and no error.
    void settle(const MovieReport& report);

    // Appends the record with one write; false, with a one-line error, when
    // it could not be written.
    bool append(const ManifestEntry& entry, QString& error);

    static QByteArray line(const ManifestEntry& entry);
    static std::optional<ManifestEntry> parseLine(const QByteArray& line);

private:
    struct ClaimState {
        bool settled = false;
        std::optional<ManifestEntry> saved;
        QString error;
    };
    void settleAddress(const QString& address, std::optional<ManifestEntry> saved, const QString& error);

    QString m_folder;
    int m_fd = -1;
    mutable QMutex m_mutex;
    QHash<QString, QList<ManifestEntry>> m_byAddress;
    QHash<QString, ClaimState> m_claims;
    QWaitCondition m_settled;
};

} // namespace zv
