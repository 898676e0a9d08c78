#pragma once
#include "platform/desktop/windowrecord.h"
#include "zorvane/platform/desktop.h"
#include <QDBusConnection>

namespace zv {

// The desktop port over the session bus: the windows that every one of our
// processes publishes (DesktopPublisher), the foreground window (the one
// activated last), activation by a call to the owning process, and program
// start. Task ids are process ids.
class DbusDesktop : public Desktop {
public:
    static constexpr int defaultTimeoutMs = 2000;

    explicit DbusDesktop(int timeoutMs = defaultTimeoutMs);
    explicit DbusDesktop(const QDBusConnection& connection, int timeoutMs = defaultTimeoutMs);

    // 0 when no published window was ever activated.
    WindowHandle foregroundWindow() const override;
    // Most recently activated first; windows never activated come last.
    QList<TopLevelWindow> windowsInZOrder() const override;
    bool activateByTitle(const QString& title) override;
    // Activates the process's most recently activated window.
    bool activateByTaskId(TaskId task) override;
    // Starts the program detached (it outlives us and is never waited for).
    // The window style is the program's business: our programs open their
    // windows normal and active.
    std::optional<TaskId> startProgram(const QString& path, int windowStyle) override;

private:
    struct Entry {
        TopLevelWindow window;
        qint64 activatedAt = 0;
    };
    QList<Entry> collect() const;
    bool activate(const TopLevelWindow& window);

    QDBusConnection m_connection;
    int m_timeoutMs;
};

} // namespace zv
