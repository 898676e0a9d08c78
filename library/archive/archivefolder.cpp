/*
 * Writes an archive's files and index through a directory descriptor that open keeps, so later
 * calls work relative to that folder. store walks down the relative path with openat, refusing
 * symbolic links and making missing folders, keeps an identical existing file, and otherwise
 * writes the content under a hidden random name, syncs it and renames it over the target.
 * appendToIndex appends lines to the index file in the same folder. Both fail until open has
 * succeeded.
 */
#include "library/archive/archivefolder.h"
#include "zorvane/common/descriptor.h"

#include "library/archive/archive.h"
#include "zorvane/common/fileroutines.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zv::archive {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Whether the regular file open at fd holds exactly body.
bool sameContent(int fd, const QByteArray& body)
{
    // The size must match before any byte is read; pread leaves the file offset alone.
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != body.size())
        return false;
    QByteArray buffer(qsizetype(1) << 16, Qt::Uninitialized);
    qint64 offset = 0;
    while (offset < body.size()) {
        const ssize_t got = ::pread(fd, buffer.data(), size_t(qMin<qint64>(buffer.size(), body.size() - offset)), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        if (std::memcmp(buffer.constData(), body.constData() + offset, size_t(got)) != 0)
            return false;
        offset += got;
    }
    char extra;
    // A byte past the expected end means the file grew after fstat, so it is not the same.
    return ::pread(fd, &extra, 1, offset) == 0;
}

} // namespace

ArchiveFolder::~ArchiveFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// The old descriptor is replaced only once the new folder has opened, so a failed open leaves an
// earlier folder in use.
bool ArchiveFolder::open(const QString& dir, QString* error)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(dir, errno == ENOTDIR ? QStringLiteral("not a directory")
                                                                         : systemText(errno));
        return false;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
    m_dir = dir;
    return true;
}

ArchiveFolder::StoreResult ArchiveFolder::store(const QString& relative, const QByteArray& body)
{
    StoreResult result;
    auto fail = [&](const QString& why) {
        result.outcome = Stored::Failed;
        result.error = QStringLiteral("%1: %2").arg(relative, why);
        return result;
    };
    if (m_fd < 0)
        return fail(QStringLiteral("the archive's folder is not open"));
    // Checked before splitting, so every name below is non-empty and neither "." nor "..".
    if (!isSafeRelativePath(relative))
        return fail(QStringLiteral("not a path inside the archive"));
    QStringList names = relative.split(QLatin1Char('/'));
    const QByteArray fileName = QFile::encodeName(names.takeLast());

    // Down the folders, each opened without following a link; made when missing.
    Descriptor folder(::dup(m_fd));
    // The walk works on a copy of m_fd, which stays open for later calls.
    if (folder.get() < 0)
        return fail(systemText(errno));
    for (const QString& name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        int next = ::openat(folder.get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // EEXIST is tolerated because the folder may appear between the failed openat and
            // mkdirat; the second openat then opens it.
            if (::mkdirat(folder.get(), encoded.constData(), 0755) != 0 && errno != EEXIST)
                return fail(QStringLiteral("cannot make the folder %1: %2").arg(name, systemText(errno)));
            next = ::openat(folder.get(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // ELOOP comes from O_NOFOLLOW meeting a symbolic link, ENOTDIR from a file with the
            // folder's name.
            if (errno == ELOOP || errno == ENOTDIR)
                return fail(QStringLiteral("%1 is in the way (not a folder; a symbolic link is not followed)").arg(name));
            return fail(QStringLiteral("cannot open the folder %1: %2").arg(name, systemText(errno)));
        }
        folder.reset(next);
    }

    // What is there now: an identical file is kept; a folder is in the way.
    bool existed = false;
    struct stat present {};
    // A symbolic link at the name is looked at, not followed; it counts as existing and is
    // replaced by the rename below.
    if (::fstatat(folder.get(), fileName.constData(), &present, AT_SYMLINK_NOFOLLOW) == 0) {
        existed = true;
        if (S_ISDIR(present.st_mode))
            return fail(QStringLiteral("a folder of that name is in the way"));
        if (S_ISREG(present.st_mode)) {
            // O_NONBLOCK keeps the open from blocking if something other than a regular file
            // appears after fstatat; sameContent checks again that it is regular. If the open
            // fails, the content is simply written again.
            Descriptor old(::openat(folder.get(), fileName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (old.get() >= 0 && sameContent(old.get(), body)) {
                result.outcome = Stored::Kept;
                return result;
            }
        }
    } else if (errno != ENOENT) {
        return fail(systemText(errno));
    }

    // The new content under a hidden name beside it, then renamed over it:
    // the rename replaces whatever is at the name (a link included, never its target).
    QByteArray hidden;
    Descriptor part;
    // O_EXCL makes an existing hidden name fail with EEXIST, and a new random name is tried, up to
    // 16 times; any other error ends the attempt at once.
    for (int attempt = 0; attempt < 16 && part.get() < 0; ++attempt) {
        hidden = ".zv-archive-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".part";
        part.reset(::openat(folder.get(), hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (part.get() < 0 && errno != EEXIST)
            return fail(QStringLiteral("cannot write here: %1").arg(systemText(errno)));
    }
    if (part.get() < 0)
        return fail(QStringLiteral("no free hidden name for the new content"));
    auto dropPart = [&](const QString& why) {
        ::unlinkat(folder.get(), hidden.constData(), 0);
        return fail(why);
    };
    if (!writeWhole(part.get(), body))
        return dropPart(QStringLiteral("cannot write: %1").arg(systemText(errno)));
    // The data is synced before the rename, so the name never points at content that is not on
    // disk yet.
    if (::fsync(part.get()) != 0)
        return dropPart(QStringLiteral("cannot sync: %1").arg(systemText(errno)));
    // The write descriptor is dropped before the hidden file is renamed into place.
    part.reset(-1);
    // Both names are in the same folder, so the rename replaces the old entry in one step: a
    // reader sees the old file or the new one, never a partial one.
    if (::renameat(folder.get(), hidden.constData(), folder.get(), fileName.constData()) != 0)
        return dropPart(QStringLiteral("cannot put it in place: %1").arg(systemText(errno)));
    ::fsync(folder.get());
    // Replaced when anything stood at the name, a link or another file type included.
    result.outcome = existed ? Stored::Replaced : Stored::New;
    return result;
}

bool ArchiveFolder::appendToIndex(const QByteArray& lines, QString* error)
{
    if (m_fd < 0) {
        if (error)
            *error = QStringLiteral("the archive's folder is not open");
        return false;
    }
    // O_APPEND puts each write at the end. O_NOFOLLOW refuses a symbolic link with ELOOP, and
    // O_NONBLOCK keeps the open from blocking on something that is not a regular file, which the
    // S_ISREG check then refuses.
    Descriptor index(::openat(m_fd, indexFileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat status {};
    if (index.get() < 0 || ::fstat(index.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        if (error)
            *error = QStringLiteral("%1/%2: %3")
                         .arg(m_dir, QLatin1String(indexFileName),
                              index.get() < 0 && errno == ELOOP ? QStringLiteral("a symbolic link; not followed")
                                                                : index.get() < 0 ? systemText(errno)
                                                                                  : QStringLiteral("not a regular file"));
        return false;
    }
    // fdatasync makes the appended lines durable before true is returned.
    if (!writeWhole(index.get(), lines) || ::fdatasync(index.get()) != 0) {
        if (error)
            *error = QStringLiteral("%1/%2: %3").arg(m_dir, QLatin1String(indexFileName), systemText(errno));
        return false;
    }
    return true;
}

} // namespace zv::archive
