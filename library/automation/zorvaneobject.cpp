#include "automation/zorvaneobject.h"

#include "browser/browserautomation.h"
#include "clock/systemclock.h"
#include "core/mflashdefdll.h"
#include "desktop/dbusdesktop.h"
#include "entry/zorvane.h"
#include "objectmodel/dispatchobject.h"
#include "player/ruffleplayer.h"
#include "qtui/qtfolderchooser.h"
#include "qtui/qtmessageboxes.h"
#include "registry/registryhive.h"
#include "settings/registrysettings.h"
#include "transfer/qttransfer.h"
#include "zorvane/platform/ports.h"
#include <QCoreApplication>

namespace zv {

namespace {

// The library's per-thread object: the stand-ins its windows use and the
// module-level state, built once per thread that calls the library and kept
// while that thread lives.
struct LibraryThread {
    RegistryHive registry;
    RegistrySettings settings{registry};
    QtMessageBoxes messages;
    SystemClock clock;
    QtFolderChooser folders;
    DbusDesktop desktop;
    BrowserAutomationStandIn browser{browserProgramIn(libraryFolder())};
    QtTransfer transfer;
    RufflePlayerFactory players;
    // Last, so it goes first: it holds windows of the browser stand-in.
    LibraryState state{libraryFolder()};

    Ports ports()
    {
        Ports p;
        p.registry = &registry;
        p.settings = &settings;
        p.messages = &messages;
        p.clock = &clock;
        p.folders = &folders;
        p.desktop = &desktop;
        p.browser = &browser;
        p.transfer = &transfer;
        p.players = &players;
        return p;
    }
};

thread_local std::unique_ptr<LibraryThread> tLibrary;

LibraryThread& libraryOfThisThread()
{
    if (!tLibrary) {
        tLibrary = std::make_unique<LibraryThread>();
        // Let the Qt objects go while the application still exists.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { tLibrary.reset(); });
    }
    return *tLibrary;
}

// The automation face of the class Zorvane: one method, "Zorvane", with two
// optional arguments and the empty string as its result.
class ZorvaneObject : public DispatchObject {
public:
    ZorvaneObject()
        : DispatchObject(QString::fromLatin1(kZorvaneProgId))
        , m_entry(libraryOfThisThread().state, libraryOfThisThread().ports())
    {
        addMethod(QStringLiteral("Zorvane"), 0, 2, [this](const QVariantList& args) {
            return QVariant(m_entry.callZorvane(args.value(0), args.value(1)));
        });
    }

private:
    Zorvane m_entry;
};

} // namespace

std::unique_ptr<AutomationObject> createZorvaneAutomationObject()
{
    return std::make_unique<ZorvaneObject>();
}

} // namespace zv
