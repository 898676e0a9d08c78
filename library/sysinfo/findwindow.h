#pragma once
#include "zorvane/platform/desktop.h"
#include <QString>

namespace zv {

// True when a top-level window whose trimmed title begins with title exists,
// walking from the first window at hwnd's level (the topmost top-level window)
// in Z order. Titles compare as Unicode, case-sensitive.
bool funFindWindowByTitle(const Desktop& desktop, const QString& title, WindowHandle hwnd);

// The setup program in the library's folder: folder + "/" + "zorvane"
// (one "/" only when the folder is the root).
QString setupProgramPath(const QString& libraryFolder);

// The system-information command: start the setup program from the library's
// folder unless its window is already open, then bring that window to the
// front. Every step ignores its own failure; nothing is ever shown.
void runSystemInformation(Desktop& desktop, const QString& libraryFolder);

inline const QString kSetupWindowTitle = QStringLiteral("Zorvane 1.9 系统信息");

} // namespace zv
