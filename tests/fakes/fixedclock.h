#pragma once
#include "zorvane/platform/clock.h"

namespace zv::test {

// A clock that shows a set time, optionally advancing by a step on each read.
class FixedClock : public Clock {
public:
    explicit FixedClock(QDateTime start = QDateTime(QDate(2003, 12, 19), QTime(9, 5, 7)), qint64 stepMs = 0)
        : m_now(start), m_stepMs(stepMs) {}
    QDateTime now() const override
    {
        const QDateTime shown = m_now;
        m_now = m_now.addMSecs(m_stepMs);
        return shown;
    }
    void set(const QDateTime& when) { m_now = when; }

private:
    mutable QDateTime m_now;
    qint64 m_stepMs;
};

} // namespace zv::test
