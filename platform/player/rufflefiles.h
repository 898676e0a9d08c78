#pragma once
#include <QString>

namespace zv {

// The folder holding ruffle.js, its chunk scripts and .wasm files, and the
// preview player's host page zvplayer.html. It is the "ruffle" folder beside
// the running program, else the one beside the shared library this code is
// linked into (an installed library loaded by another program), else the
// build tree's copy. Empty when none of them holds ruffle.js.
QString ruffleFolder();

// From now on ruffleFolder() answers folder instead of looking (empty: the
// files are nowhere), for the test of what a player shows without them;
// players that already started their engine keep it.
void setRuffleFolderForTests(const QString& folder);

// The preview player's host page inside ruffleFolder().
inline constexpr char rufflePlayerPage[] = "zvplayer.html";

} // namespace zv
