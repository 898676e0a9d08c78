/*
 * File helpers over std::filesystem: a QString path is turned into file-name bytes and refused if
 * it holds a NUL, and a failure becomes zv::RuntimeError naming the path and the system's message.
 * The bridge copies call the throwing versions and swallow any exception. writeWhole loops raw
 * write() calls until every byte is out.
 */
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/ignoringerrors.h"

#include "zorvane/common/runtimeerror.h"

#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace zv {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path)
{
    // A NUL would silently cut the name short at the system call.
    if (path.contains(QChar(0)))
        throw RuntimeError(QStringLiteral("Bad file name: ") + QString(path).replace(QChar(0), QLatin1Char('?')));
    // QFile::encodeName gives the local file-name bytes that the system calls see.
    const QByteArray encoded = QFile::encodeName(path);
    return fs::path(std::string(encoded.constData(), static_cast<size_t>(encoded.size())));
}

[[noreturn]] void fail(const QString& what, const QString& path, const std::error_code& ec)
{
    throw RuntimeError(what + QStringLiteral(" \"") + path + QStringLiteral("\": ") + QString::fromStdString(ec.message()));
}

} // namespace

bool gfunFileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::error_code ec;
    const fs::file_status status = fs::status(toPath(path), ec);
    // A missing file or a missing folder on the way is a plain "no".
    if (ec && status.type() != fs::file_type::not_found)
        fail(QStringLiteral("Cannot look for"), path, ec);
    // fs::status follows symlinks, so a link to a regular file counts, while a link to a folder or
    // a dangling link does not.
    return fs::exists(status) && !fs::is_directory(status);
}

void gsubDeleteFile(const QString& path)
{
    if (!gfunFileExists(path))
        return;
    const fs::path target = toPath(path);
    std::error_code ec;
    // Force: a read-only file is deleted as well.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add, ec);
    if (ec)
        fail(QStringLiteral("Cannot delete"), path, ec);
    // remove deletes a symlink itself, not its target; it returns false with no error when the
    // file vanished after the check, which is then reported as no such file.
    if (!fs::remove(target, ec) || ec)
        fail(QStringLiteral("Cannot delete"), path, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
}

namespace bridge {

bool gfunFileExists(const QString& path) noexcept
{
    try {
        return zv::gfunFileExists(path);
    } catch (...) {
        return false;
    }
}

void gsubDeleteFile(const QString& path) noexcept
{
    ignoringErrors([&] { zv::gsubDeleteFile(path); });
}

} // namespace bridge

bool writeWhole(int fd, const QByteArray& bytes) noexcept
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return is failure too, so the loop cannot spin; a short write, say 4 of 10 bytes,
        // only moves done to 4 and writes the other 6.
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace zv
