/*
 * Lists the browser windows of every process on the session bus and wraps each as a
 * DbusBrowserWindow. windows() asks the bus for its names, keeps the browser services, sorts them
 * by pid and asks each one's root object for its window paths; each window then reads its
 * properties with a blocking Properties.Get call. The document is taken from the live page only
 * when the window's pid is this process's, found through the serial property on top-level widgets.
 */
#include "platform/browser/dbusshellwindows.h"
#include "platform/browser/livedocument.h"
#include "platform/browser/browserbus.h"
#include "zorvane/common/runtimeerror.h"
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>

namespace zv {

DbusBrowserWindow::DbusBrowserWindow(QDBusConnection connection, QString service, QString path, qint64 pid,
                                     int serial, int timeoutMs)
    : m_connection(std::move(connection)), m_service(std::move(service)), m_path(std::move(path)), m_pid(pid),
      m_serial(serial), m_timeoutMs(timeoutMs)
{
}

QWidget* DbusBrowserWindow::localWindow(int serial)
{
    // Top-level widgets exist only under a QApplication; with a core application or none the
    // search yields nullptr.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QVariant value = widget->property(browserbus::serialProperty);
        // The first top-level widget whose serial property matches wins.
        if (value.isValid() && value.toInt() == serial)
            return widget;
    }
    return nullptr;
}

QWebEnginePage* DbusBrowserWindow::localPage(int serial)
{
    QWidget* window = localWindow(serial);
    // The first QWebEngineView below the window holds the page.
    auto* view = window ? window->findChild<QWebEngineView*>() : nullptr;
    return view ? view->page() : nullptr;
}

bool DbusBrowserWindow::isLocal() const
{
    // Local means the window's process is this one, judged by pid alone.
    return m_pid == QCoreApplication::applicationPid();
}

QVariant DbusBrowserWindow::property(const char* name) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(m_service, m_path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QString::fromLatin1(browserbus::windowInterface) << QString::fromLatin1(name);
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, m_timeoutMs);
    // A timeout, an error reply or a reply without arguments throws, naming the path and the
    // property.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        throw RuntimeError(QStringLiteral("The browser window %1 does not answer (%2): %3")
                               .arg(m_path, QString::fromLatin1(name), reply.errorMessage()));
    // Get returns the value wrapped in a variant; this unwraps it.
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QString DbusBrowserWindow::fullName() const
{
    return property("FullName").toString();
}

WindowHandle DbusBrowserWindow::hwnd() const
{
    // A value that is not a number reads as 0.
    return property("Hwnd").toLongLong();
}

QString DbusBrowserWindow::locationUrl() const
{
    return property("LocationURL").toString();
}

std::shared_ptr<Document> DbusBrowserWindow::document() const
{
    if (!isLocal())
        throw RuntimeError(QStringLiteral("The document of browser window %1 of process %2 can only be read inside "
                                          "that process.")
                               .arg(m_path)
                               .arg(m_pid));
    QWebEnginePage* page = localPage(m_serial);
    // The window may have closed since the collection was listed.
    if (!page)
        throw RuntimeError(QStringLiteral("The browser window %1 has been closed.").arg(m_path));
    return LiveDocument::take(page);
}

DbusShellWindows::DbusShellWindows(const QDBusConnection& connection, int timeoutMs)
    : m_connection(connection), m_timeoutMs(timeoutMs)
{
}

QList<std::shared_ptr<BrowserWindow>> DbusShellWindows::windows() const
{
    if (!m_connection.isConnected() || !m_connection.interface())
        throw RuntimeError(QStringLiteral("The session bus cannot be reached: %1").arg(m_connection.lastError().message()));
    const QDBusReply<QStringList> names = m_connection.interface()->registeredServiceNames();
    if (!names.isValid())
        throw RuntimeError(QStringLiteral("The session bus does not list its names: %1").arg(names.error().message()));

    struct Found {
        qint64 pid;
        QString service;
    };
    QList<Found> services;
    for (const QString& name : names.value()) {
        // pidOfService gives 0 for other names, which drops them.
        if (const qint64 pid = browserbus::pidOfService(name))
            services.append({pid, name});
    }
    std::sort(services.begin(), services.end(), [](const Found& a, const Found& b) { return a.pid < b.pid; });

    QList<std::shared_ptr<BrowserWindow>> result;
    for (const Found& found : services) {
        QDBusMessage call = QDBusMessage::createMethodCall(found.service, QStringLiteral("/"),
                                                           QString::fromLatin1(browserbus::rootInterface),
                                                           QStringLiteral("Windows"));
        const QDBusReply<QList<QDBusObjectPath>> paths = m_connection.call(call, QDBus::Block, m_timeoutMs);
        if (!paths.isValid())
            continue; // the process ended or hangs: not part of the collection now
        for (const QDBusObjectPath& path : paths.value()) {
            bool ok = false;
            // The serial is the last path segment: "/windows/3" gives 3; a path whose last segment
            // is not a number is skipped.
            const int serial = path.path().section(QLatin1Char('/'), -1).toInt(&ok);
            if (ok)
                result.append(std::make_shared<DbusBrowserWindow>(m_connection, found.service, path.path(), found.pid,
                                                                  serial, m_timeoutMs));
        }
    }
    return result;
}

} // namespace zv
