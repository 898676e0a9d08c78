#pragma once
#include "platform/clock/systemclock.h"
#include "platform/desktop/dbusdesktop.h"
#include "platform/player/ruffleplayer.h"
#include "platform/qtui/qtfolderchooser.h"
#include "platform/qtui/qtmessageboxes.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"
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
