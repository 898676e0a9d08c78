/*
 * Writes the new content for a target path into an unnamed O_TMPFILE file in the target's
 * directory, or into a hidden ".name.<hex>.part" file made with O_EXCL when Kind::Named asks for
 * it or the file system refuses unnamed files. open() must run first. m_file wraps the descriptor
 * without owning it, so m_fd is closed here by commit() or discard(). commit() gives an unnamed
 * file a hidden name with linkat, then renames that name over the target. discard(), which the
 * destructor also calls, unlinks any hidden name and closes the descriptor; each failure is kept
 * in m_error with its strerror text.
 */
#include "download/replacementfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zv {

namespace {

// The name sits in the target's own directory so the later rename stays on one file system; for
// /m/a.swf it is /m/.a.swf.<16 hex digits>.part, from a random 64-bit number padded with zeros.
QByteArray hiddenName(const QString& target)
{
    const QFileInfo info(target);
    const QString name = QStringLiteral("%1/.%2.%3.part")
                             .arg(info.path(), info.fileName())
                             .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
    return QFile::encodeName(name);
}

} // namespace

ReplacementFile::ReplacementFile(const QString& targetPath, Kind kind) : m_target(targetPath), m_kind(kind) {}

ReplacementFile::~ReplacementFile()
{
    discard();
}

// Returns false so callers can return its result directly.
bool ReplacementFile::fail(const QString& what, int error)
{
    m_error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool ReplacementFile::open()
{
    const QByteArray dir = QFile::encodeName(QFileInfo(m_target).path());
    // O_TMPFILE opens on the directory itself, and the file has no name until linkUnnamed gives it
    // one.
    if (m_kind == Kind::Unnamed)
        m_fd = ::open(dir.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // Only errors that mean unnamed files are not supported lead to the named file; others, such
    // as a missing or read-only directory, go straight to the failure below.
    if (m_kind == Kind::Named || (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))) {
        // No unnamed files here: a hidden file that only this object knows.
        for (int attempt = 0; attempt < 10 && m_fd < 0; ++attempt) {
            m_namedPath = hiddenName(m_target);
            // O_EXCL turns a name clash into EEXIST instead of opening someone else's file; up to
            // 10 random names are tried, and any other error stops at once.
            m_fd = ::open(m_namedPath.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        // Cleared so discard never unlinks a path this object did not create.
        if (m_fd < 0)
            m_namedPath.clear();
    }
    if (m_fd < 0)
        return fail(QStringLiteral("cannot create a file in %1").arg(QFile::decodeName(dir)), errno);
    // Unbuffered: a failed write (disk full) shows at once, not at close.
    if (!m_file.open(m_fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle)) {
        // Saved before discard, whose close and unlink could overwrite errno.
        const int error = errno;
        discard();
        return fail(QStringLiteral("cannot write"), error);
    }
    return true;
}

bool ReplacementFile::linkUnnamed(const QByteArray& name)
{
    // Linking through /proc/self/fd with AT_SYMLINK_FOLLOW names the unnamed file without needing
    // privilege.
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(m_fd);
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0)
        return true;
    // EEXIST is left in errno, so commit tries another hidden name.
    if (errno == EEXIST)
        return false;
    // Without /proc the descriptor itself can be linked (needs privilege).
    return ::linkat(m_fd, "", AT_FDCWD, name.constData(), AT_EMPTY_PATH) == 0;
}

bool ReplacementFile::commit()
{
    // Without a successful open, or after a commit, there is no descriptor, and this fails with
    // EBADF.
    if (m_fd < 0)
        return fail(QStringLiteral("nothing to commit"), EBADF);
    m_file.close();
    const QByteArray target = QFile::encodeName(m_target);

    // A named file already has its hidden name; only an unnamed one needs linking first.
    QByteArray linked = m_namedPath;
    if (linked.isEmpty()) {
        bool done = false;
        int error = 0;
        for (int attempt = 0; attempt < 10 && !done; ++attempt) {
            linked = hiddenName(m_target);
            done = linkUnnamed(linked);
            error = errno;
            if (!done && error != EEXIST)
                break;
        }
        if (!done) {
            discard();
            return fail(QStringLiteral("cannot link %1").arg(m_target), error);
        }
    }
    // rename puts the content at the target in one step; on failure the hidden name is unlinked,
    // so no file is left behind.
    if (::rename(linked.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(linked.constData());
        m_namedPath.clear();
        discard();
        return fail(QStringLiteral("cannot replace %1").arg(m_target), error);
    }
    // The hidden name is now the target, so clearing it keeps discard and the destructor from
    // removing the committed file.
    m_namedPath.clear();
    ::close(m_fd);
    m_fd = -1;
    return true;
}

void ReplacementFile::discard()
{
    // Each step checks its own state, so discard may run again, as the destructor does after
    // commit.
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

} // namespace zv
