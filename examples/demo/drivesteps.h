#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

namespace zv::drive {

// Runs a list of steps, each a wait (a condition polled until it holds or
// its time runs out) followed by an action. Actions run from a timer of
// their own, so an action that opens a modal window (and so does not return
// until it closes) leaves the polling of the next steps running inside that
// window's event loop.
class StepRunner : public QObject {
    Q_OBJECT
public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    explicit StepRunner(QObject* parent = nullptr);

    // Waits until condition holds (at most timeoutMs), then runs action.
    void add(const QString& what, int timeoutMs, Condition condition, Action action = {});
    // Waits a fixed time, then runs action.
    void pause(const QString& what, int ms, Action action = {});
    // Adds a step right after the current one (for steps found on the way).
    void insertNext(const QString& what, int timeoutMs, Condition condition, Action action = {});

    void start();
    // Stops the road: a step could not be done.
    void fail(const QString& message);

    bool finished() const { return m_next >= m_steps.size() && !m_failed; }
    bool failed() const { return m_failed; }
    QString current() const;

signals:
    void allDone();
    void failedWith(const QString& message);
    void stepStarted(const QString& what);

private:
    struct Step {
        QString what;
        int timeoutMs = 0;
        Condition condition;
        Action action;
    };
    void poll();
    void begin();

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QTimer m_timer;
    QElapsedTimer m_stepClock;
    bool m_failed = false;
    bool m_began = false;
};

} // namespace zv::drive
