#pragma once
#include "zorvane/platform/browser.h"
#include "zorvane/platform/desktop.h"
#include <QString>
#include <QStringList>
#include <memory>

// Module-level state of the library. The system keeps one copy per thread that
// calls it, so two browser windows on two threads each have their own capture.
namespace zv {

// Capture state: set by the entry method, read by the main window's scan.
inline thread_local QString gstrCurrUrl;
inline thread_local bool gblnWindowOpen = false;
inline thread_local std::unique_ptr<ShellWindows> gobjShellWindows;
inline thread_local std::shared_ptr<BrowserWindow> gobjIEWindow;
inline thread_local WindowHandle glngForeHwnd = 0;

// Favorites state, shared by the main window and its dialogs.
inline thread_local QString gstrPackName;      // name of the current favorite
inline thread_local QString gstrSavePath;      // its directory; empty when none is current
inline thread_local qint32 gintPackCount = 0;
inline thread_local QStringList gstrPackNames; // slots 0..gintPackCount
inline thread_local QStringList gstrPackPaths;
inline thread_local QString gstrPackMode;      // editor mode: "A" add, "M" modify
inline thread_local qint32 gintPackIndex = 0;  // the favorite being modified

// Rename dialog hand-over.
inline thread_local QString gstrNewName;

// The folder the library was loaded from (where Path.txt, tmptool.txt, trevic
// and zorvane live). Tests point it at a temporary folder.
QString libraryFolder();
void setLibraryFolderForTesting(const QString& folder); // empty: back to the real one

// Where Path.txt, tmpPath.txt and tmptool.txt live: the library's folder when
// it is writable, else the user's data folder (zv::dataFolder), as the bridge
// decides it for the same folder.
QString libraryDataFolder();

} // namespace zv
