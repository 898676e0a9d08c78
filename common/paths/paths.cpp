/*
 * Picks where the program keeps its data: its own folder when it can be written, else a per-user
 * folder under the XDG data home. withTrailingSlash and folderFile join a folder and a name,
 * adding a slash only when the folder does not already end in one. programPath reads the
 * /proc/self/exe link, and programFolder is that path's folder.
 */
#include "zorvane/common/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>
#include <unistd.h>

namespace zv {

QString withTrailingSlash(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString folderFile(const QString& folder, const QString& fileName)
{
    return withTrailingSlash(folder) + fileName;
}

QString programFileName(const QString& name)
{
    // The name is lowered first, then a trailing ".exe" is dropped, so "Tool.EXE" becomes "tool".
    QString mapped = name.toLower();
    if (mapped.endsWith(QLatin1String(".exe")))
        mapped.chop(4);
    return mapped;
}

QString programPath()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString programFolder()
{
    return QFileInfo(programPath()).path();
}

bool folderWritable(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    // stat follows links, so a link to a folder counts as that folder.
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Permissions, access lists and read-only mounts.
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return false;
    // For root, access() grants write permission whatever the mode bits say, so a folder with no
    // write bit set for anyone is treated as not writable.
    if (::geteuid() == 0)
        return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return true;
}

QString userDataFolder()
{
    QString base = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    // An unset or relative XDG_DATA_HOME falls back to ~/.local/share.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return folderFile(QDir::cleanPath(base), QStringLiteral("zorvane"));
}

QString dataFolder(const QString& programFolder)
{
    // A program installed in a folder the user cannot write gets ~/.local/share/zorvane instead.
    if (folderWritable(programFolder))
        return programFolder;
    const QString folder = userDataFolder();
    QDir().mkpath(folder); // a failure shows when a file is written there
    return folder;
}

} // namespace zv
