/*
 * Starts browser processes and reaches their windows over the session bus. A
 * ProcessBrowserApplication holds the address until setVisible(true) starts a detached process
 * with it as the argument and keeps its pid; after that, navigate sends each address to that
 * process's first window through its bus service. BrowserAutomationStandIn checks the bus or the
 * program file before handing out either object.
 */
#include "platform/browser/browserautomation.h"
#include "platform/browser/dbusshellwindows.h"
#include "platform/browser/browserbus.h"
#include "zorvane/common/runtimeerror.h"
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

namespace zv {

QString browserProgramIn(const QString& folder)
{
    return QDir(folder).absoluteFilePath(QStringLiteral("iexplore"));
}

ProcessBrowserApplication::ProcessBrowserApplication(QString program, QDBusConnection connection)
    : m_program(std::move(program)), m_connection(std::move(connection))
{
}

void ProcessBrowserApplication::navigate(const QString& url)
{
    m_url = url;
    // No process yet: the address waits in m_url for start() to pass it on the command line.
    if (!m_pid)
        return;
    // The window is already open in its own process: send the address there.
    const QString service = browserbus::serviceName(m_pid);
    // Polls every 20 ms for up to 10 s until the new process has registered its service; when it
    // never does, the call below still runs and its error reply throws.
    QDeadlineTimer deadline(10000);
    while (m_connection.interface() && !m_connection.interface()->isServiceRegistered(service).value()
           && !deadline.hasExpired())
        QThread::msleep(20);
    // Window number 1 is the first window the process opened.
    QDBusMessage call = QDBusMessage::createMethodCall(service, browserbus::windowPath(1),
                                                       QString::fromLatin1(browserbus::windowInterface),
                                                       QStringLiteral("Navigate"));
    call << url;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw RuntimeError(QStringLiteral("The browser window does not answer: %1").arg(reply.errorMessage()));
}

void ProcessBrowserApplication::setVisible(bool visible)
{
    m_visible = visible;
    // Hiding only records the flag, and a second show does not start another process.
    if (visible && !m_pid)
        start();
}

void ProcessBrowserApplication::start()
{
    QStringList args;
    if (!m_url.isEmpty())
        args << m_url;
    qint64 pid = 0;
    if (!QProcess::startDetached(m_program, args, QString(), &pid))
        throw RuntimeError(QStringLiteral("The browser program %1 could not be started.").arg(m_program));
    m_pid = pid;
}

BrowserAutomationStandIn::BrowserAutomationStandIn(QString program, QDBusConnection connection)
    : m_program(std::move(program)), m_connection(std::move(connection))
{
}

std::unique_ptr<ShellWindows> BrowserAutomationStandIn::createShellWindows()
{
    if (!m_connection.isConnected())
        throw RuntimeError(QStringLiteral("The shell window collection needs the session bus, which cannot be reached."));
    return std::make_unique<DbusShellWindows>(m_connection);
}

std::unique_ptr<BrowserApplication> BrowserAutomationStandIn::createApplication()
{
    const QFileInfo info(m_program);
    if (!info.isFile() || !info.isExecutable())
        throw RuntimeError(QStringLiteral("Automation server can't create object: %1 (no browser program at %2)")
                               .arg(QString::fromLatin1(browserApplicationProgId), m_program));
    return std::make_unique<ProcessBrowserApplication>(m_program, m_connection);
}

} // namespace zv
