#pragma once
#include <QByteArray>
#include <QString>

namespace zv::archive {

// The archive's folder, written only below itself: every folder on the way to
// a file is opened relative to the one before it, with no symbolic link
// followed (a link in the way fails that one file), and a file's content
// replaces the old one in one step (a hidden file in its folder, renamed over
// it). Usable from several threads at once, for different files.
class ArchiveFolder {
public:
    ArchiveFolder() = default;
    ~ArchiveFolder();
    ArchiveFolder(const ArchiveFolder&) = delete;
    ArchiveFolder& operator=(const ArchiveFolder&) = delete;

    // Opens dir, which must be an existing folder (it is not created).
    bool open(const QString& dir, QString* error);

    enum class Stored {
        New,      // there was no file; now there is
        Kept,     // an identical file was there and is left as it is
        Replaced, // a different file was there; the new content stands in its place
        Failed,
    };
    struct StoreResult {
        Stored outcome = Stored::Failed;
        QString error;
    };
    // Puts body at relative (a path from relativePathFor or one that passes
    // isSafeRelativePath), making the folders it needs.
    StoreResult store(const QString& relative, const QByteArray& body);

    // Appends lines to the index (a symlink there is refused).
    bool appendToIndex(const QByteArray& lines, QString* error);

private:
    int m_fd = -1;
    QString m_dir;
};

} // namespace zv::archive
