#pragma once
#include "zorvane/platform/clock.h"

namespace zv {

// The system's local time, for the row names the command line prints.
class CaptureClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace zv
