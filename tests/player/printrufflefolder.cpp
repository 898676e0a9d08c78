// Prints ruffleFolder() as seen by a program in its own folder: with an
// application object ("--app"), or before one exists (found through the
// program's own file).
#include "platform/player/rufflefiles.h"
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "--app") == 0)
        app = std::make_unique<QCoreApplication>(argc, argv);
    std::printf("%s\n", qPrintable(zv::ruffleFolder()));
    return 0;
}
