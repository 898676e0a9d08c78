/*
 * Writes and removes the per-user class keys that tie a ProgID to its CLSID and library path, and
 * refuses names that would break a key path. It also finds, through the dynamic loader, which
 * loaded module holds an address.
 */
#include "platform/objectmodel/serverregistration.h"

#include "zorvane/platform/registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace zv {

namespace {

const QString kClasses = QStringLiteral("Software\\Classes\\");

// A name fit to be a single key-path segment: not blank, and with no backslash (which would start
// a new segment), line break or NUL.
bool isKeyName(const QString& name)
{
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('\n'))
        && !name.contains(QLatin1Char('\r')) && !name.contains(QChar(0));
}

} // namespace

bool registerServerClass(Registry& registry, const ServerClass& cls, const QString& libraryPath)
{
    if (!isKeyName(cls.progId) || !isKeyName(cls.clsid) || libraryPath.isEmpty())
        return false;
    const QString progIdKey = kClasses + cls.progId;
    const QString clsidKey = kClasses + QStringLiteral("CLSID\\") + cls.clsid;
    // Each write runs only while every earlier one succeeded, so a failure skips the rest and
    // leaves the keys already written in place.
    bool ok = registry.setString(progIdKey, QString(), cls.progId);
    ok = ok && registry.setString(progIdKey + QStringLiteral("\\CLSID"), QString(), cls.clsid);
    ok = ok && registry.setString(clsidKey, QString(), cls.progId);
    ok = ok && registry.setString(clsidKey + QStringLiteral("\\ProgID"), QString(), cls.progId);
    ok = ok && registry.setString(clsidKey + QStringLiteral("\\InprocServer32"), QString(), libraryPath);
    ok = ok && registry.setString(clsidKey + QStringLiteral("\\InprocServer32"), QStringLiteral("ThreadingModel"),
                                  QStringLiteral("Apartment"));
    return ok;
}

bool unregisterServerClass(Registry& registry, const ServerClass& cls)
{
    if (!isKeyName(cls.progId) || !isKeyName(cls.clsid))
        return false;
    // Both deletes are tried even when the first fails, so one missing key does not leave the
    // other behind.
    const bool progIdGone = registry.deleteKey(kClasses + cls.progId);
    const bool clsidGone = registry.deleteKey(kClasses + QStringLiteral("CLSID\\") + cls.clsid);
    return progIdGone && clsidGone;
}

QString moduleFilePath(const void* address)
{
    Dl_info info{};
    // Empty when dladdr finds no module for the address or reports no file name.
    if (dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname)
        return QString();
    // The loader reports the name the library was opened by, which may be
    // relative to the working folder: make it absolute now.
    return QDir::cleanPath(QFileInfo(QFile::decodeName(info.dli_fname)).absoluteFilePath());
}

} // namespace zv
