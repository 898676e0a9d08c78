#include "systemclock.h"
#include <limits>

namespace zv {

// Local time costs a look at the system's time zone file on every reading
// (a stat for each of a page's million rows); the epoch time does not. So the
// local time is worked out once a second, and a reading within that second
// gives it, to the second (which is all a row's name shows).
QDateTime SystemClock::now() const
{
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QDateTime local;
    const qint64 epochSecond = QDateTime::currentSecsSinceEpoch();
    if (epochSecond != second) {
        local = QDateTime::fromSecsSinceEpoch(epochSecond);
        second = epochSecond;
    }
    return local;
}

} // namespace zv
