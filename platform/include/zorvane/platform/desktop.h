#pragma once
#include <QList>
#include <QString>
#include <optional>

namespace zv {

using WindowHandle = qint64; // 0: no window
using TaskId = qint64;       // a process id

struct TopLevelWindow {
    WindowHandle handle = 0;
    QString title;
    TaskId taskId = 0;
};

// The desktop: top-level windows of all our processes, the foreground window,
// activation and program start.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual WindowHandle foregroundWindow() const = 0;
    // Top-level windows, most recently activated first.
    virtual QList<TopLevelWindow> windowsInZOrder() const = 0;
    // Activates the window whose title equals the text, or failing that the
    // first whose title begins with it. False when there is none.
    virtual bool activateByTitle(const QString& title) = 0;
    virtual bool activateByTaskId(TaskId task) = 0;
    // Starts a program without arguments and without waiting. windowStyle 1:
    // normal window with the focus. std::nullopt when it cannot be started.
    virtual std::optional<TaskId> startProgram(const QString& path, int windowStyle) = 0;
};

} // namespace zv
