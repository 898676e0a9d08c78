// zorvane-host-window: the Zorvane window of one capture, started by
// zorvane-host in a process of its own (captureWindowMain tells what it
// reads and answers).
#include "hostwindow.h"

int main(int, char**)
{
    return zv::captureWindowMain();
}
