#include "library/automation/zorvaneobject.h"

#include "platform/browser/browserautomation.h"
#include "library/core/mflashdefdll.h"
#include "library/entry/zorvane.h"
#include "platform/objectmodel/dispatchobject.h"
#include "platform/windowstandins.h"
#include <QCoreApplication>

namespace zv {

namespace {

// The library's per-thread object: the stand-ins its windows use and the
// module-level state, built once per thread that calls the library and kept
// while that thread lives.
struct LibraryThread {
    WindowStandIns standIns;
    BrowserAutomationStandIn browser{browserProgramIn(libraryFolder())};
    // Last, so it goes first: it holds windows of the browser stand-in.
    LibraryState state{libraryFolder()};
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
        , m_entry(libraryOfThisThread().state, libraryOfThisThread().standIns.ports(), libraryOfThisThread().browser)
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
