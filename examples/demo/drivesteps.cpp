/*
 * Runs queued steps one at a time from a 50 ms timer. Each poll asks the current step's condition,
 * and fails the whole run once the step's timeout has passed. When the condition holds, the poll
 * advances the index and queues the step's action on a zero-delay timer. Because the index
 * advances before the action runs, polling continues even while that action blocks in a modal
 * window.
 */
#include "drivesteps.h"
#include <algorithm>
#include <memory>

namespace zv::drive {

StepRunner::StepRunner(QObject* parent) : QObject(parent)
{
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &StepRunner::poll);
}

void StepRunner::add(const QString& what, int timeoutMs, Condition condition, Action action)
{
    m_steps.push_back({what, timeoutMs, std::move(condition), std::move(action)});
}

void StepRunner::pause(const QString& what, int ms, Action action)
{
    auto clock = std::make_shared<QElapsedTimer>();
    // The clock starts when the step does: its condition is first asked then.
    add(what, ms + 5000, [clock, ms] {
        if (!clock->isValid())
            clock->start();
        return clock->elapsed() >= ms;
    }, std::move(action));
}

void StepRunner::insertNext(const QString& what, int timeoutMs, Condition condition, Action action)
{
    // The position is clamped, so inserting after the run has finished appends at the end.
    const size_t at = std::min(m_next, m_steps.size());
    m_steps.insert(m_steps.begin() + static_cast<std::ptrdiff_t>(at),
                   Step{what, timeoutMs, std::move(condition), std::move(action)});
}

void StepRunner::start()
{
    m_next = 0;
    m_began = false;
    m_timer.start();
}

QString StepRunner::current() const
{
    return m_next < m_steps.size() ? m_steps[m_next].what : QString();
}

void StepRunner::begin()
{
    m_began = true;
    m_stepClock.start();
    emit stepStarted(m_steps[m_next].what);
}

void StepRunner::fail(const QString& message)
{
    // Only the first failure is reported; later ones are ignored.
    if (m_failed)
        return;
    m_failed = true;
    m_timer.stop();
    emit failedWith(message);
}

void StepRunner::poll()
{
    if (m_failed)
        return;
    if (m_next >= m_steps.size()) {
        m_timer.stop();
        emit allDone();
        return;
    }
    if (!m_began)
        begin();
    Step& step = m_steps[m_next];
    // A step without a condition passes on its first poll.
    if (step.condition && !step.condition()) {
        if (m_stepClock.elapsed() > step.timeoutMs)
            fail(QStringLiteral("timed out after %1 s: %2").arg(step.timeoutMs / 1000.0).arg(step.what));
        return;
    }
    Action action = step.action;
    ++m_next;
    m_began = false;
    if (action)
        QTimer::singleShot(0, this, [this, action] {
            if (!m_failed)
                action();
        });
}

} // namespace zv::drive
