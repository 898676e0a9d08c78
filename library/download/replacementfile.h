#pragma once
#include <QFile>
#include <QString>

namespace zv {

// New content for a file that replaces the old one only when complete. The
// content goes to an unnamed file in the target's directory (O_TMPFILE), so no
// partial file is ever visible; commit() links it in under a fresh hidden
// name and renames that over the target in one step. Until then the old file
// stays exactly as it was, and a replacement that is discarded (or destroyed
// without commit) leaves nothing behind.
//
// Where the file system has no unnamed files, a hidden named file in the same
// directory stands in, removed on discard.
class ReplacementFile {
public:
    // Unnamed: an unnamed file where the file system has them (else Named).
    // Named: always the hidden named file.
    enum class Kind { Unnamed, Named };

    explicit ReplacementFile(const QString& targetPath, Kind kind = Kind::Unnamed);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Opens the new content for writing. False when the directory cannot
    // take a file (missing, not writable); it is never created.
    bool open();
    QIODevice& device() { return m_file; }
    qint64 size() const { return m_file.size(); }

    // Puts the content at the target path, replacing any file there.
    bool commit();
    // Drops the content; the target is left alone.
    void discard();

    QString errorString() const { return m_error; }

private:
    bool fail(const QString& what, int error);
    bool linkUnnamed(const QByteArray& name);

    QString m_target;
    Kind m_kind;
    QFile m_file;
    int m_fd = -1;
    QByteArray m_namedPath; // the stand-in's name when there is no unnamed file
    QString m_error;
};

} // namespace zv
