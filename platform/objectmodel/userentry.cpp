/*
 * Sets up the current user's hive for the program's menu entry. It checks whether the fixed ProgID
 * already maps to a class whose entry names a library; when it does not, it registers the library
 * in the program folder through that library's own DllRegisterServer. It then writes the menu
 * entry key, pointing at the folder's page, when that key has no value. Each step runs on its own
 * and reports in the returned UserEntry what it did, with any errors collected.
 */
#include "platform/objectmodel/userentry.h"

#include "zorvane/common/paths.h"
#include "zorvane/platform/automation.h"
#include "zorvane/platform/registry.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

namespace zv {

namespace {

const QString kProgId = QStringLiteral("ZorvaneDll.Zorvane");

bool hasValue(const Registry& registry, const QString& path)
{
    const std::optional<QString> value = registry.readString(path, QString());
    // A value made only of whitespace counts as absent.
    return value && !value->trimmed().isEmpty();
}

bool classRegistered(const Registry& registry)
{
    const std::optional<QString> clsid =
        registry.readString(QStringLiteral("Software\\Classes\\%1\\CLSID").arg(kProgId), QString());
    // The CLSID that is read becomes part of a key path, so a value holding a backslash is
    // rejected instead of being used.
    return clsid && !clsid->isEmpty() && !clsid->contains(QLatin1Char('\\'))
           && hasValue(registry, QStringLiteral("Software\\Classes\\CLSID\\%1\\InprocServer32").arg(*clsid));
}

// Loads the library and lets it register itself. The library stays loaded:
// unloading a Qt-linked library before exit gains nothing.
QString registerLibrary(const QString& libraryPath)
{
    if (!QFileInfo(libraryPath).isFile())
        return QStringLiteral("%1 is missing").arg(libraryPath);
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolved symbol fails
    // here with the loader's reason.
    void* handle = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        return QStringLiteral("%1 could not be loaded: %2").arg(libraryPath, QString::fromLocal8Bit(reason ? reason : "?"));
    }
    auto registerServer = reinterpret_cast<ZvDllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
    if (!registerServer)
        return QStringLiteral("%1 has no DllRegisterServer").arg(libraryPath);
    if (registerServer() != hresult::Ok)
        return QStringLiteral("%1 could not register its class in the hive").arg(libraryPath);
    return QString();
}

} // namespace

QString menuEntryKeyPath()
{
    return QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash");
}

UserEntry prepareUserEntry(Registry& registry, const QString& programFolder)
{
    UserEntry done;
    // canonicalFilePath is empty for a folder that does not exist, which ends the work before
    // anything is written.
    const QString folder = QFileInfo(programFolder).canonicalFilePath();
    if (folder.isEmpty()) {
        done.errors << QStringLiteral("the program folder %1 cannot be found").arg(programFolder);
        return done;
    }
    if (!classRegistered(registry)) {
        const QString error = registerLibrary(folderFile(folder, QStringLiteral("libzorvanedll.so")));
        if (error.isEmpty())
            done.classRegistered = true;
        else
            done.errors << error;
    }
    // An existing entry is left as it is; only an empty or blank one is written.
    if (!hasValue(registry, menuEntryKeyPath())) {
        if (registry.setString(menuEntryKeyPath(), QString(), folderFile(folder, QStringLiteral("zorvane.htm"))))
            done.menuEntryWritten = true;
        else
            done.errors << QStringLiteral("the menu entry could not be written into the hive");
    }
    return done;
}

} // namespace zv
