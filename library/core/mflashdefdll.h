#pragma once
#include "library/favorites/packrecord.h"
#include "zorvane/platform/browser.h"
#include "zorvane/platform/desktop.h"
#include "zorvane/common/paths.h"
#include <QString>
#include <QStringList>
#include <memory>

namespace zv {

// Module-level state of the library. The system keeps one copy per thread
// that calls it, so two browser windows on two threads each have their own
// capture: the library's per-thread object owns one and hands it by
// reference to the windows and units that read it. A test makes a fresh one.
struct LibraryState {
    // libraryFolder: where the library finds trevic and zorvane
    // (libraryFolder() for the real one).
    explicit LibraryState(QString libraryFolder)
        : folder(std::move(libraryFolder)), dataFolder(zv::dataFolder(folder))
    {
    }
    LibraryState(const LibraryState&) = delete;
    LibraryState& operator=(const LibraryState&) = delete;

    QString folder;
    // Where Path.txt, tmpPath.txt and tmptool.txt live: the library's folder
    // when it is writable, else the user's data folder, as the bridge decides
    // it for the same folder.
    QString dataFolder;

    // Capture state: set by the entry method, read by the main window's scan.
    QString gstrCurrUrl;
    bool gblnWindowOpen = false;
    std::unique_ptr<ShellWindows> gobjShellWindows;
    std::shared_ptr<BrowserWindow> gobjIEWindow;
    WindowHandle glngForeHwnd = 0;
    // The cookies the browser holds for the page's movies (in memory only),
    // taken from the window before the scan lets it go.
    std::shared_ptr<const CookieSource> gobjPageCookies;

    // Favorites state, shared by the main window and its dialogs.
    QString gstrPackName;      // name of the current favorite
    QString gstrSavePath;      // its directory; empty when none is current
    QList<PackRecord> favorites; // as the favorites list last loaded them, in list order
    PackMode gstrPackMode = PackMode::Add; // what the editor does on save
    qint32 gintPackIndex = 0;  // the favorite being modified
};

// The folder the code of the library was loaded from: the library's own, or
// that of a program linking the library's units.
QString libraryFolder();

} // namespace zv
