#pragma once
#include "zorvane/platform/clock.h"

namespace zv {

// The computer's clock, in local time, to the second.
class SystemClock : public Clock {
public:
    QDateTime now() const override;
};

} // namespace zv
