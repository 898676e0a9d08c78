#pragma once
#include <QString>
#include <QStringList>

namespace zv {

class Registry;

// The browser's context-menu entry of Zorvane in the user's hive; its
// default value is the path of the page it runs, zorvane.htm in the
// program's folder.
QString menuEntryKeyPath();
QString menuPagePath(const QString& programFolder);

// What was done for the user who started a program of an installation.
struct UserEntry {
    bool classRegistered = false;  // was missing, now registered
    bool menuEntryWritten = false; // was missing, now written
    QStringList errors;            // one line per step that failed
};

// Gives the user who starts a program of the installation in programFolder a
// way in, so that a system-wide install needs no steps of each user's own:
// - when the hive holds no registration of ZorvaneDll.Zorvane that names a
//   library, registers the library beside the program (libzorvanedll.so,
//   through its own DllRegisterServer, as regsvr does);
// - when the hive holds no menu entry, writes it for zorvane.htm beside the
//   program.
// Whatever is there already, another installation's included, is left alone.
UserEntry prepareUserEntry(Registry& registry, const QString& programFolder);

} // namespace zv
