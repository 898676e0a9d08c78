#include "systemclock.h"

namespace zv {

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

} // namespace zv
