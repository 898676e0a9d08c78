#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>
#include <sys/types.h>

namespace zv {

// New content for a file that replaces the old one only when complete: the
// one way every file of ours is rewritten (the hive, the favorites store, the
// hand-off file, downloaded movies).
//
// The content goes to an unnamed file in the target's folder (O_TMPFILE), so
// no partial file is ever visible; commit() syncs it, links it in under a
// fresh hidden name, renames that over the target in one step and syncs the
// folder. Until then the old file stays exactly as it was, and a replacement
// that is discarded (or destroyed without commit) leaves nothing behind.
// Where the file system has no unnamed files, a hidden file with a unique
// name, created with O_EXCL|O_NOFOLLOW, stands in and is removed on discard.
//
// A target that is a symbolic link is written through: the file the link
// finally names gets the new content and the link stays. A link that ends
// nowhere makes the file where it points.
class ReplacementFile {
public:
    // Unnamed: an unnamed file where the file system has them (else Named).
    // Named: always the hidden named file.
    enum class Kind { Unnamed, Named };

    explicit ReplacementFile(const QString& targetPath, Kind kind = Kind::Unnamed);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // The new file keeps the permissions of the file it replaces; a new file
    // gets whenNew (when given) instead of the default of the umask.
    void keepTargetMode(std::optional<mode_t> whenNew = std::nullopt);

    // For a file that will only ever be made new (commitNew): the target
    // names the folder and no link is followed.
    void newFileOnly() { m_followLinks = false; }

    // The caller makes the content and the folder durable itself (one
    // file-system sync for many files): commit and commitNew do not sync.
    void leaveSyncToCaller() { m_sync = false; }

    // Opens the new content for writing. False when the directory cannot
    // take a file (missing, not writable); it is never created.
    bool open();
    QIODevice& device() { return m_file; }
    qint64 size() const { return m_file.size(); }

    // Puts the content at the target path, replacing any file there.
    bool commit();

    enum class NewFile { Made, NameTaken, Failed };
    // Puts the content at path (a name in the same folder as the target),
    // never replacing anything there: NameTaken when the name is in use, and
    // the content stays ready for another name. Atomic, so two processes
    // can never both get one name.
    NewFile commitNew(const QString& path);

    // Drops the content; the target is left alone.
    void discard();

    QString errorString() const { return m_error; }
    // Where commit() puts the content: the target with its links followed.
    QString resolvedTarget() const { return m_target; }

private:
    bool fail(const QString& what, int error);
    bool linkUnnamed(const QByteArray& name);
    bool prepareCommit();
    void syncFolder();
    void finish();

    QString m_target;
    Kind m_kind;
    QFile m_file;
    int m_fd = -1;
    QByteArray m_namedPath; // the stand-in's name when there is no unnamed file
    QString m_error;
    bool m_keepMode = false;
    std::optional<mode_t> m_modeWhenNew;
    bool m_followLinks = true;
    bool m_sync = true;
};

// Follows path while it is a symbolic link (at most 40 links) and returns the
// name it finally stands for; path itself when it is no link. std::nullopt
// for a loop of links.
std::optional<QString> followLinks(const QString& path);

// The whole new content of a file, replaced as above; permissions kept
// (whenNew for a new file). False, the file untouched and nothing left
// behind, on any failure; error (if given) tells why.
bool replaceFileContent(const QString& path, const QByteArray& content, std::optional<mode_t> whenNew = std::nullopt,
                        QString* error = nullptr);

} // namespace zv
