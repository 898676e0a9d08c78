#pragma once
#include <QString>

namespace zv {

// The folder with a "/" at its end, unless it already has one (the root).
QString withTrailingSlash(const QString& folder);

// A file name put after a folder: "/" goes between them unless the folder
// already ends in "/" (the root).
QString folderFile(const QString& folder, const QString& fileName);

// Maps a program file name of the original system to this one: lower case,
// without ".exe" ("trevic.exe" -> "trevic", "IEXPLORE.EXE" -> "iexplore").
QString programFileName(const QString& name);

// The running program's file and its folder, read from the kernel
// (/proc/self/exe), so they hold before any application object exists.
QString programPath();
QString programFolder();

// Whether the running user may create files in folder. For root, whom the
// kernel lets write anywhere, a folder without any write permission bit
// counts as read-only, as it does for everyone else.
bool folderWritable(const QString& folder);

// The user's own folder for the installation's files:
// $XDG_DATA_HOME/zorvane, or ~/.local/share/zorvane when XDG_DATA_HOME is
// unset or not absolute. Read at each call.
QString userDataFolder();

// Where the programs and the library of an installation keep Path.txt,
// tmpPath.txt and tmptool.txt: beside them (programFolder) when that folder
// is writable, as in a per-user install; otherwise, as in a system-wide
// install, userDataFolder(), created when missing. The library and the
// bridge both ask this with their own (common) folder, so they agree.
QString dataFolder(const QString& programFolder);

} // namespace zv
