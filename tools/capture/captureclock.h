#pragma once
#include "platform/clock/systemclock.h"

namespace zv {

// The clock the command line names its rows by: the system's local time.
using CaptureClock = SystemClock;

} // namespace zv
