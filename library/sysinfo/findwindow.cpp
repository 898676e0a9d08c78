#include "sysinfo/findwindow.h"
#include "zorvane/common/paths.h"

namespace zv {

namespace {
QString trimmedSpaces(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == QLatin1Char(' '))
        ++start;
    while (end > start && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.mid(start, end - start);
}
} // namespace

bool funFindWindowByTitle(const Desktop& desktop, const QString& title, WindowHandle /*hwnd*/)
{
    // All our top-level windows share one level: the walk starts at the
    // topmost one whichever window it was given.
    for (const TopLevelWindow& window : desktop.windowsInZOrder()) {
        if (window.handle <= 0)
            return false;
        if (trimmedSpaces(window.title).left(title.size()) == title)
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
    try {
        foreground = desktop.foregroundWindow();
    } catch (...) {
    }
    try {
        if (!funFindWindowByTitle(desktop, kSetupWindowTitle, foreground))
            desktop.startProgram(program, 1);
    } catch (...) {
    }
    try {
        desktop.activateByTitle(kSetupWindowTitle);
    } catch (...) {
    }
}

} // namespace zv
