/*
 * Writes new content beside a target and swaps it in whole: open() makes an unnamed O_TMPFILE file
 * in the target's folder, or a hidden name there, and wraps the descriptor in a QFile that callers
 * write through device(). commit() closes that QFile, sets the mode, optionally fsyncs, gives an
 * unnamed file a hidden name and renames it over the target. commitNew() instead links to a name
 * only when that name is free. m_fd and m_namedPath are shared by these steps; discard() drops
 * whatever is left and runs from the destructor.
 */
#include "zorvane/common/replacementfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

namespace {

constexpr int maxLinks = 40; // as the kernel's own limit on nested links

QByteArray hiddenName(const QString& target)
{
    const QFileInfo info(target);
    // The name sits in the target's own folder so rename stays on one file system, e.g. "/a/b.txt"
    // gives "/a/.b.txt.<16 hex digits>.part".
    const QString name = QStringLiteral("%1/.%2.%3.part")
                             .arg(info.path(), info.fileName())
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return QFile::encodeName(name);
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

} // namespace

std::optional<QString> followLinks(const QString& path)
{
    QString current = path;
    // hop runs 0 to 40, so a chain of 40 links still resolves and a 41st gives std::nullopt.
    for (int hop = 0; hop <= maxLinks; ++hop) {
        const QByteArray encoded = QFile::encodeName(current);
        struct stat info {};
        // A missing path ends the walk as well, so a dangling link resolves to its missing target,
        // which commit then creates.
        if (::lstat(encoded.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(encoded.constData(), link.data(), size_t(link.size()));
        if (length < 0)
            return current;
        link.truncate(length);
        const QString next = QFile::decodeName(link);
        // A relative link is taken from the folder holding the link.
        current = next.startsWith(QLatin1Char('/')) ? next : folderOf(current) + QLatin1Char('/') + next;
    }
    return std::nullopt;
}

ReplacementFile::ReplacementFile(const QString& targetPath, Kind kind) : m_target(targetPath), m_kind(kind) {}

ReplacementFile::~ReplacementFile()
{
    discard();
}

void ReplacementFile::keepTargetMode(std::optional<mode_t> whenNew)
{
    m_keepMode = true;
    m_modeWhenNew = whenNew;
}

bool ReplacementFile::fail(const QString& what, int error)
{
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool ReplacementFile::open()
{
    if (m_followLinks) {
        const std::optional<QString> resolved = followLinks(m_target);
        if (!resolved)
            return fail(QStringLiteral("cannot follow %1").arg(m_target), ELOOP);
        // From here on the rename replaces the file a link points to, not the link.
        m_target = *resolved;
    }

    const QByteArray dir = QFile::encodeName(folderOf(m_target));
    if (m_kind == Kind::Unnamed)
        m_fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Kind::Named always comes here; an unnamed file falls back when the file system or kernel
    // refuses O_TMPFILE with one of these errors.
    if (m_kind == Kind::Named || (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))) {
        // No unnamed files here: a hidden file that only this object knows.
        // O_EXCL and O_NOFOLLOW: whatever someone put at that name (a file,
        // a link) is never opened.
        for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
            m_namedPath = hiddenName(m_target);
            m_fd = ::open(m_namedPath.constData(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0666);
            // Only a name clash is retried with a fresh random name, at most 10 times.
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        // Cleared so discard() never unlinks a name this object did not create.
        if (m_fd < 0)
            m_namedPath.clear();
    }
    if (m_fd < 0)
        return fail(QStringLiteral("cannot create a file in %1").arg(QFile::decodeName(dir)), errno);
    // Unbuffered: a failed write (disk full) shows at once, not at close.
    if (!m_file.open(m_fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        // errno is saved before discard(), whose close and unlink may change it.
        const int error = errno;
        discard();
        return fail(QStringLiteral("cannot write"), error);
    }
    return true;
}

bool ReplacementFile::linkUnnamed(const QByteArray& name)
{
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
    // AT_SYMLINK_FOLLOW links the open file the /proc entry stands for, not the entry.
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // A clash returns false with errno still EEXIST, so commit() retries another name.
    if (errno == EEXIST)
        return false;
    // Without /proc the descriptor itself can be linked (needs privilege).
    return ::linkat(m_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0;
}

// Permissions, then the data on the disk before any name points to it: after
// a crash the target is the old file or the whole new one.
bool ReplacementFile::prepareCommit()
{
    if (m_fd < 0)
        return fail(QStringLiteral("nothing to commit"), EBADF);
    // Closing the QFile leaves m_fd open, as it was opened with DontCloseHandle.
    m_file.close();
    if (m_keepMode) {
        struct stat old {};
        // stat follows links; only a regular file's permission bits are copied, else m_modeWhenNew
        // is used, else the file keeps the mode open() gave it under the umask.
        if (::stat(QFile::encodeName(m_target).constData(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(m_fd, old.st_mode & 07777);
        else if (m_modeWhenNew)
            ::fchmod(m_fd, *m_modeWhenNew);
    }
    if (m_sync && ::fsync(m_fd) != 0) {
        const int error = errno;
        discard();
        return fail(QStringLiteral("cannot write %1").arg(m_target), error);
    }
    return true;
}

void ReplacementFile::syncFolder()
{
    // Syncing the folder makes the new directory entry from rename or link durable too.
    const int dir = ::open(QFile::encodeName(folderOf(m_target)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void ReplacementFile::finish()
{
    // Cleared before close so no later discard() unlinks the name now in use.
    m_namedPath.clear();
    ::close(m_fd);
    m_fd = -1;
    if (m_sync)
        syncFolder();
}

bool ReplacementFile::commit()
{
    if (!prepareCommit())
        return false;
    const QByteArray target = QFile::encodeName(m_target);

    QByteArray linked = m_namedPath;
    // An unnamed file needs a name first, since rename works on names.
    if (linked.isEmpty()) {
        bool done = false;
        int error = 0;
        for (int attempt = 0; attempt < 10 && !done; ++attempt) {
            linked = hiddenName(m_target);
            done = linkUnnamed(linked);
            // errno is copied at once, before the next loop step can change it.
            error = errno;
            if (!done && error != EEXIST)
                break;
        }
        if (!done) {
            discard();
            return fail(QStringLiteral("cannot link %1").arg(m_target), error);
        }
    }
    if (::rename(linked.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(linked.constData());
        m_namedPath.clear();
        discard();
        return fail(QStringLiteral("cannot replace %1").arg(m_target), error);
    }
    finish();
    return true;
}

ReplacementFile::NewFile ReplacementFile::commitNew(const QString& path)
{
    // prepareCommit runs only while the QFile is open, so after NameTaken, which keeps m_fd, a
    // retry with another name goes straight to linking.
    if (m_fd >= 0 && m_file.isOpen() && !prepareCommit())
        return NewFile::Failed;
    if (m_fd < 0) {
        fail(QStringLiteral("nothing to commit"), EBADF);
        return NewFile::Failed;
    }
    const QByteArray name = QFile::encodeName(path);
    bool done = false;
    if (m_namedPath.isEmpty()) {
        done = linkUnnamed(name);
    } else {
        // A second hard link appears only where the name is free; the
        // hidden name is dropped after.
        done = ::link(m_namedPath.constData(), name.constData()) == 0;
        if (done)
            ::unlink(m_namedPath.constData());
    }
    if (done) {
        m_target = path;
        finish();
        return NewFile::Made;
    }
    // errno still comes from link or linkAt, as nothing since has changed it.
    if (errno == EEXIST)
        return NewFile::NameTaken;
    fail(QStringLiteral("cannot make %1").arg(path), errno);
    return NewFile::Failed;
}

void ReplacementFile::discard()
{
    // Safe to call again: after finish() or an earlier discard() m_fd is -1 and no name is left.
    m_file.close();
    if (!m_namedPath.isEmpty()) {
        ::unlink(m_namedPath.constData());
        m_namedPath.clear();
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool replaceFileContent(const QString& path, const QByteArray& content, std::optional<mode_t> whenNew, QString* error)
{
    ReplacementFile file(path);
    file.keepTargetMode(whenNew);
    // Short-circuit: the write runs only after a good open, and commit only after every byte was
    // written.
    const bool done = file.open() && file.device().write(content) == content.size() && file.commit();
    if (!done && error)
        *error = file.errorString().isEmpty() ? file.device().errorString() : file.errorString();
    return done;
}

} // namespace zv
