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

} // namespace zv
