/*
 * Finds Ruffle's folder by checking, in turn, the program's folder, the folder of the binary
 * holding this code and a build-time folder, taking the first with a "ruffle" subfolder containing
 * ruffle.js (the build-time folder itself must contain it).
 */
#include "platform/player/rufflefiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>

namespace zv {
namespace {

QString candidate(const QString& dir)
{
    if (dir.isEmpty())
        return {};
    const QString folder = QDir(dir).filePath(QStringLiteral("ruffle"));
    return QFileInfo::exists(folder + QStringLiteral("/ruffle.js")) ? QDir::cleanPath(folder) : QString();
}

// The folder of the binary (program or shared library) this function is in.
QString ownBinaryFolder()
{
    Dl_info info{};
    // dladdr on this function's own address names the file it was loaded from; a failed lookup or
    // missing name gives an empty folder, which candidate() rejects.
    if (dladdr(reinterpret_cast<void*>(&ownBinaryFolder), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace

QString ruffleFolder()
{
    // applicationDirPath() needs an application object, so without one this first place is
    // skipped.
    if (QCoreApplication::instance()) {
        if (QString f = candidate(QCoreApplication::applicationDirPath()); !f.isEmpty())
            return f;
    }
    if (QString f = candidate(ownBinaryFolder()); !f.isEmpty())
        return f;
#ifdef ZV_BUILD_RUFFLE_FOLDER
    const QString build = QStringLiteral(ZV_BUILD_RUFFLE_FOLDER);
    if (QFileInfo::exists(build + QStringLiteral("/ruffle.js")))
        return build;
#endif
    return {};
}

} // namespace zv
