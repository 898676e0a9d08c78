#pragma once
#include "zorvane/platform/desktop.h"
#include <QStringList>

namespace zv::test {

// A real desktop that also keeps a record of the programs it was asked to
// start and whether each start went through, so that a test can tell
// "nothing was started" at once instead of waiting for a window that does
// not come.
class StartRecordingDesktop : public Desktop {
public:
    explicit StartRecordingDesktop(Desktop& real) : m_real(real) {}

    struct Start {
        QString path;
        bool started = false;
    };
    QList<Start> starts;

    WindowHandle foregroundWindow() const override { return m_real.foregroundWindow(); }
    QList<TopLevelWindow> windowsInZOrder() const override { return m_real.windowsInZOrder(); }
    bool activateByTitle(const QString& title) override { return m_real.activateByTitle(title); }
    bool activateByTaskId(TaskId task) override { return m_real.activateByTaskId(task); }
    std::optional<TaskId> startProgram(const QString& path, int windowStyle) override
    {
        const std::optional<TaskId> task = m_real.startProgram(path, windowStyle);
        starts.append(Start{path, task.has_value()});
        return task;
    }

private:
    Desktop& m_real;
};

} // namespace zv::test
