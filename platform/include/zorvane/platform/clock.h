#pragma once
#include <QDateTime>

namespace zv {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0; // local time
};

} // namespace zv
