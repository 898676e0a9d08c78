#pragma once
#include "zorvane/platform/browser.h"
#include <QDBusConnection>

class QWebEnginePage;

namespace zv {

// One browser window of the collection. FullName, hwnd and LocationURL are
// read afresh at each call: inside the window's own process from the window
// itself, from another process over the bus. document() is served only
// inside the window's own process, as a snapshot of the live page; from
// another process it throws zv::RuntimeError.
class DbusBrowserWindow : public BrowserWindow {
public:
    DbusBrowserWindow(QDBusConnection connection, QString service, QString path, qint64 pid, int serial,
                      int timeoutMs);

    QString fullName() const override;
    WindowHandle hwnd() const override;
    QString locationUrl() const override;
    std::shared_ptr<Document> document() const override;
    // Inside the window's own process: its profile's cookies; from another
    // process none.
    std::shared_ptr<const CookieSource> cookies() const override;

    qint64 pid() const { return m_pid; }
    int serial() const { return m_serial; }
    QString service() const { return m_service; }
    QString path() const { return m_path; }

    // This process's window with that serial, found among the top-level
    // widgets (works from any module of the process); nullptr when none.
    static QWidget* localWindow(int serial);
    static QWebEnginePage* localPage(int serial);

private:
    QVariant property(const char* name) const;
    bool isLocal() const;

    QDBusConnection m_connection;
    QString m_service;
    QString m_path;
    qint64 m_pid;
    int m_serial;
    int m_timeoutMs;
};

// The shell window collection: the windows of every browser process on the
// session bus, ordered by process id, then by window number within a process
// (the order they were opened in a process). A process that cannot answer is
// left out.
class DbusShellWindows : public ShellWindows {
public:
    static constexpr int defaultTimeoutMs = 5000;

    explicit DbusShellWindows(const QDBusConnection& connection, int timeoutMs = defaultTimeoutMs);

    // Throws zv::RuntimeError when the bus cannot be reached.
    QList<std::shared_ptr<BrowserWindow>> windows() const override;

private:
    QDBusConnection m_connection;
    int m_timeoutMs;
};

} // namespace zv
