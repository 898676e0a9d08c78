#pragma once
#include "zorvane/platform/browser.h"
#include <QDBusConnection>
#include <QString>
#include <memory>

namespace zv {

// The ProgID of the browser application object.
inline constexpr char browserApplicationProgId[] = "internetExplorer.Application";

// The browser program: "iexplore" in the given folder.
QString browserProgramIn(const QString& folder);

// The application object: Navigate remembers the address; making it visible
// starts a new browser process showing it (one process per window). Once
// shown, Navigate sends the address to that process's window. Failures throw
// zv::RuntimeError.
class ProcessBrowserApplication : public BrowserApplication {
public:
    ProcessBrowserApplication(QString program, QDBusConnection connection);

    void navigate(const QString& url) override;
    void setVisible(bool visible) override;

    bool visible() const { return m_visible; }
    qint64 processId() const { return m_pid; }

private:
    void start();

    QString m_program;
    QDBusConnection m_connection;
    QString m_url;
    bool m_visible = false;
    qint64 m_pid = 0;
};

// The browser automation on the stand-in: the collection of every browser
// process's windows on the session bus, and application objects that start
// the browser program.
class BrowserAutomationStandIn : public BrowserAutomation {
public:
    // program: the browser program's absolute path.
    explicit BrowserAutomationStandIn(QString program, QDBusConnection connection = QDBusConnection::sessionBus());

    // Throws zv::RuntimeError when the session bus cannot be reached.
    std::unique_ptr<ShellWindows> createShellWindows() override;
    // Throws zv::RuntimeError when the browser program does not exist.
    std::unique_ptr<BrowserApplication> createApplication() override;

    QString program() const { return m_program; }

private:
    QString m_program;
    QDBusConnection m_connection;
};

} // namespace zv
