#pragma once
#include "clock/systemclock.h"
#include "desktop/dbusdesktop.h"
#include "player/ruffleplayer.h"
#include "qtui/qtfolderchooser.h"
#include "qtui/qtmessageboxes.h"
#include "registry/registryhive.h"
#include "settings/registrysettings.h"
#include "transfer/qttransfer.h"
#include "zorvane/platform/ports.h"

namespace zv {

// The Linux stand-ins behind the library's windows, built together for a
// program or the library's thread that shows them: the user's hive and
// settings, Qt message boxes and folder chooser, the system clock, the
// desktop on the session bus, the transfer and the Ruffle players.
struct WindowStandIns {
    RegistryHive registry;
    RegistrySettings settings{registry};
    QtMessageBoxes messages;
    SystemClock clock;
    QtFolderChooser folders;
    DbusDesktop desktop;
    QtTransfer transfer;
    RufflePlayerFactory players;

    WindowPorts ports() { return WindowPorts{settings, messages, clock, folders, desktop, transfer, &players}; }
};

} // namespace zv
