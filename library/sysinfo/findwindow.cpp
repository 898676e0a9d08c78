/*
 * Finds the setup program's window by title prefix among the desktop's top-level windows, and for
 * the system-information command starts that program only when no such window exists, then
 * activates it; each desktop call runs inside ignoringErrors, so one failing step does not stop
 * the next.
 */
#include "library/sysinfo/findwindow.h"
#include "zorvane/common/ignoringerrors.h"
#include "zorvane/common/paths.h"
#include "zorvane/common/text.h"

namespace zv {

bool funFindWindowByTitle(const Desktop& desktop, const QString& title, WindowHandle /*hwnd*/)
{
    // All our top-level windows share one level: the walk starts at the
    // topmost one whichever window it was given.
    for (const TopLevelWindow& window : desktop.windowsInZOrder()) {
        // The walk stops at the first window without a positive handle, treating every later
        // window as absent.
        if (window.handle <= 0)
            return false;
        if (trimSpaces(window.title).left(title.size()) == title)
            return true;
    }
    return false;
}

QString setupProgramPath(const QString& libraryFolder)
{
    return folderFile(libraryFolder, programFileName(QStringLiteral("Zorvane.exe")));
}

void runSystemInformation(Desktop& desktop, const QString& libraryFolder)
{
    const QString program = setupProgramPath(libraryFolder);
    WindowHandle foreground = 0;
    ignoringErrors([&] { foreground = desktop.foregroundWindow(); });
    ignoringErrors([&] {
        if (!funFindWindowByTitle(desktop, kSetupWindowTitle, foreground))
            desktop.startProgram(program, 1);
    });
    ignoringErrors([&] { desktop.activateByTitle(kSetupWindowTitle); });
}

} // namespace zv
