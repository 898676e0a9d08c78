/*
 * Checks and deletes files through std::filesystem with error codes rather than exceptions, so
 * neither routine throws. Paths pass through QFile::encodeName to reach the local file system's
 * encoding, and deletion first asks the existence check, so it touches only regular files.
 */
#include "bridge/bridgefiles.h"
#include <QFile>
#include <filesystem>
#include <system_error>

namespace zv::bridge {

namespace {
std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}
} // namespace

bool gfunFileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    std::error_code error;
    // A missing path, a directory or a failed status query all answer false.
    return std::filesystem::is_regular_file(toPath(path), error) && !error;
}

void gsubDeleteFile(const QString& path)
{
    if (!gfunFileExists(path))
        return;
    const auto file = toPath(path);
    std::error_code error;
    // The force flag: a read-only file goes as well.
    std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 error);
    std::filesystem::remove(file, error);
}

} // namespace zv::bridge
