/*
 * Gives the user who starts the program what the installation needs in their own hive, and adds
 * each piece only when it is missing. prepareUserEntry first resolves the program folder. It then
 * registers the library's class if the hive holds no registration of it. Last, it writes the page
 * path as the menu entry's default value if that value is absent. A failed step adds one line to
 * errors and does not stop the next step.
 */
#include "userentry.h"

#include "library/core/zorvaneclass.h"
#include "platform/objectmodel/serverregistration.h"
#include "zorvane/common/paths.h"
#include "zorvane/platform/registry.h"

#include <QFileInfo>

namespace zv {

namespace {

bool hasValue(const Registry& registry, const QString& path)
{
    // An empty value name reads the key's default value. A value made only of spaces counts as
    // missing, so it is written again.
    const std::optional<QString> value = registry.readString(path, QString());
    return value && !value->trimmed().isEmpty();
}

} // namespace

QString menuEntryKeyPath()
{
    return QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash");
}

QString menuPagePath(const QString& programFolder)
{
    return folderFile(programFolder, QStringLiteral("zorvane.htm"));
}

UserEntry prepareUserEntry(Registry& registry, const QString& programFolder)
{
    UserEntry done;
    // canonicalFilePath resolves links and dots and gives an empty string for a folder that does
    // not exist. A missing folder therefore stops both steps before anything is registered or
    // written.
    const QString folder = QFileInfo(programFolder).canonicalFilePath();
    if (folder.isEmpty()) {
        done.errors << QStringLiteral("the program folder %1 cannot be found").arg(programFolder);
        return done;
    }
    if (!isServerClassRegistered(registry, QString::fromLatin1(kZorvaneProgId))) {
        const QString error = registerServerLibrary(folderFile(folder, QString::fromLatin1(kZorvaneLibraryFile)));
        if (error.isEmpty())
            done.classRegistered = true;
        else
            done.errors << error;
    }
    if (!hasValue(registry, menuEntryKeyPath())) {
        // An empty value name writes the key's default value.
        if (registry.setString(menuEntryKeyPath(), QString(), menuPagePath(folder)))
            done.menuEntryWritten = true;
        else
            done.errors << QStringLiteral("the menu entry could not be written into the hive");
    }
    return done;
}

} // namespace zv
