#pragma once

namespace zv {

class LiveEngine;

// Runs the command line with the program's arguments and returns its exit
// status. liveEngine is the page engine --live reads pages with, kept for the
// life of the program; without one (zorvane-capture), a command with --live
// replaces this process with zorvane-capture-live from the same folder.
int runCaptureProgram(int argc, char** argv, LiveEngine* liveEngine);

} // namespace zv
