#pragma once
#include "library/core/mflashdefdll.h"
#include "platform/desktop/dbusdesktop.h"
#include "fakes/fixedclock.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"
#include "zorvane/platform/ports.h"
#include <QTemporaryDir>
#include <memory>

namespace zv::test {

// What a library window runs on in a test: a private folder that is the
// library's folder and holds its hive, settings over that hive, the person's
// part scripted (message boxes, folder chooser), a fixed clock, the desktop
// on the session bus, a real transfer and a fresh library state. Made anew
// for each test function; the windows under test must go before it.
class WindowFixture {
public:
    WindowFixture();
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;

    bool isValid() const { return dir.isValid(); }
    QString filePath(const QString& name) const { return dir.filePath(name); }

    WindowPorts ports() { return ports(desktop); }
    // The same ports with another desktop (a test's own foreground window).
    WindowPorts ports(Desktop& otherDesktop);

    // Settings over the hive at path from now on, in place of the folder's.
    void useHive(const QString& path);

    QTemporaryDir dir;
    std::unique_ptr<RegistryHive> hive;
    std::unique_ptr<RegistrySettings> settings;
    ScriptedMessageBoxes messages;
    FixedClock clock;
    ScriptedFolderChooser folders;
    DbusDesktop desktop;
    QtTransfer transfer;
    LibraryState state{dir.path()};
};

} // namespace zv::test
