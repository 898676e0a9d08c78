/*
 * Publishes this process's browser windows on the session bus. BrowserWindowService registers
 * itself at the root path under a per-process service name and lists the windows it was given.
 * addWindow attaches a BrowserWindowAdaptor to each window and registers the window at a path made
 * from its serial. The adaptor answers each property read and method call by asking its window, or
 * the service for the name and the handle.
 */
#include "windowservice.h"
#include "browsermainwindow.h"
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

namespace zv {

BrowserWindowService::BrowserWindowService(const QDBusConnection& connection, HandleSource handles, QObject* parent)
    : QObject(parent), m_connection(connection), m_handles(std::move(handles))
{
    if (!m_connection.isConnected())
        return;
    // Both the object and the name must register for the service to count as published, and the
    // destructor undoes them only in that case.
    m_published = m_connection.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAllSlots)
                  && m_connection.registerService(serviceName());
}

BrowserWindowService::~BrowserWindowService()
{
    if (m_published) {
        m_connection.unregisterService(serviceName());
        m_connection.unregisterObject(QStringLiteral("/"));
    }
}

QString BrowserWindowService::serviceName() const
{
    return browserbus::serviceName(QCoreApplication::applicationPid());
}

void BrowserWindowService::addWindow(BrowserMainWindow* window)
{
    m_windows.append(window);
    // The adaptor is parented to the window, so it is destroyed along with it. ExportAdaptors
    // exposes only the adaptor's interface at the window's path.
    new BrowserWindowAdaptor(window, this);
    const QString path = browserbus::windowPath(window->serial());
    if (m_connection.isConnected())
        m_connection.registerObject(path, window, QDBusConnection::ExportAdaptors);
    connect(window, &QObject::destroyed, this, [this, path] {
        if (m_connection.isConnected())
            m_connection.unregisterObject(path);
        // A widget sends this before its guards are cleared, while it is no
        // longer a BrowserMainWindow: looking through the guards now would
        // cast it to one. Drop the cleared guards once it is gone.
        QMetaObject::invokeMethod(this, [this] { m_windows.removeAll(nullptr); }, Qt::QueuedConnection);
    });
}

WindowHandle BrowserWindowService::handleFor(BrowserMainWindow* window) const
{
    if (m_handles)
        return m_handles(window);
    // Without a handle source, the pid fills the bits from 20 upward and the serial the low bits:
    // pid 100 with serial 3 gives 104857603.
    return (QCoreApplication::applicationPid() << 20) | window->serial();
}

QString BrowserWindowService::fullName() const
{
    return m_fullName.isEmpty() ? QCoreApplication::applicationFilePath() : m_fullName;
}

QList<QDBusObjectPath> BrowserWindowService::Windows() const
{
    // Works on a copy and leaves m_windows to the queued cleanup. Windows come out in serial
    // order, whatever order they were added in.
    QList<QPointer<BrowserMainWindow>> live = m_windows;
    live.removeAll(nullptr);
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a->serial() < b->serial(); });
    QList<QDBusObjectPath> paths;
    for (const auto& window : live)
        paths.append(QDBusObjectPath(browserbus::windowPath(window->serial())));
    return paths;
}

BrowserWindowAdaptor::BrowserWindowAdaptor(BrowserMainWindow* window, const BrowserWindowService* service)
    : QDBusAbstractAdaptor(window), m_window(window), m_service(service)
{
}

QString BrowserWindowAdaptor::fullName() const
{
    return m_service->fullName();
}

qint64 BrowserWindowAdaptor::hwnd() const
{
    return m_service->handleFor(m_window);
}

QString BrowserWindowAdaptor::locationUrl() const
{
    return m_window->locationUrl().toString(QUrl::FullyEncoded);
}

QString BrowserWindowAdaptor::locationName() const
{
    return m_window->page()->title();
}

void BrowserWindowAdaptor::Navigate(const QString& url)
{
    m_window->navigate(BrowserMainWindow::urlFromInput(url));
}

QStringList BrowserWindowAdaptor::MenuExtensions() const
{
    QStringList names;
    for (const MenuExtension& extension : m_window->menuExtensions())
        names.append(extension.name);
    return names;
}

bool BrowserWindowAdaptor::InvokeMenuExtension(const QString& name)
{
    const QStringList names = MenuExtensions();
    // The name matches case-insensitively, but runMenuExtension receives it as the caller wrote
    // it.
    if (!names.contains(name, Qt::CaseInsensitive))
        return false;
    const MenuArguments args = m_window->menuArguments();
    QPointer<BrowserMainWindow> window(m_window);
    // The run is deferred to the event loop, so the bus call returns true at once instead of
    // waiting on the page's scripts and message boxes. The arguments are taken now, from the page
    // shown at call time, and the guard skips the run if the window is gone by then.
    QTimer::singleShot(0, m_window, [window, name, args] {
        if (window)
            window->runMenuExtension(name, args);
    });
    return true;
}

} // namespace zv
