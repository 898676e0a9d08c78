// zorvane-capture: the command line without the page engine. A command with
// --live is handed over to zorvane-capture-live, beside it, which has one.
#include "capturemain.h"

int main(int argc, char** argv)
{
    return zv::runCaptureProgram(argc, argv, nullptr);
}
