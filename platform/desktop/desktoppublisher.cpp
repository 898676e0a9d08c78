#include "desktop/desktoppublisher.h"
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace zv {

namespace {
const char* const handleProperty = "_zv_window_handle";
const char* const activatedProperty = "_zv_window_activated";
// Handles are pid << 20 | n: a million windows per process before n wraps.
constexpr quint32 indexMask = (1u << 20) - 1;
} // namespace

DesktopPublisher::DesktopPublisher(QObject* parent)
    : DesktopPublisher(QDBusConnection::sessionBus(), parent)
{
}

DesktopPublisher::DesktopPublisher(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    desktopbus::registerTypes();
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // The window active before we existed is still the active one.
    if (auto* active = QApplication::activeWindow(); active && isPublishable(active))
        recordActivation(active);
    publish();
}

DesktopPublisher::~DesktopPublisher()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (m_published) {
        m_connection.unregisterObject(QString::fromLatin1(desktopbus::objectPath));
        m_connection.unregisterService(serviceName());
    }
}

QString DesktopPublisher::serviceName() const
{
    return desktopbus::serviceName(QCoreApplication::applicationPid());
}

void DesktopPublisher::publish()
{
    if (!m_connection.isConnected())
        return;
    m_busObject = new DesktopBusObject(this);
    if (!m_connection.registerObject(QString::fromLatin1(desktopbus::objectPath), m_busObject,
                                     QDBusConnection::ExportAllSlots))
        return;
    if (!m_connection.registerService(serviceName())) {
        m_connection.unregisterObject(QString::fromLatin1(desktopbus::objectPath));
        return;
    }
    m_published = true;
}

bool DesktopPublisher::isPublishable(const QWidget* widget)
{
    if (!widget || !widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

WindowHandle DesktopPublisher::handleFor(QWidget* window) const
{
    if (!window)
        return 0;
    const QVariant stored = window->property(handleProperty);
    if (stored.isValid())
        return stored.toLongLong();
    const WindowHandle handle = (static_cast<WindowHandle>(QCoreApplication::applicationPid()) << 20)
                                | (m_nextIndex & indexMask);
    m_nextIndex = (m_nextIndex & indexMask) == indexMask ? 1 : m_nextIndex + 1;
    window->setProperty(handleProperty, handle);
    return handle;
}

QWidget* DesktopPublisher::windowFor(WindowHandle handle) const
{
    if (handle == 0)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const QVariant stored = widget->property(handleProperty);
        if (stored.isValid() && stored.toLongLong() == handle)
            return widget;
    }
    return nullptr;
}

QList<WindowRecord> DesktopPublisher::windows() const
{
    QList<WindowRecord> records;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!isPublishable(widget) || !widget->isVisible())
            continue;
        WindowRecord record;
        record.handle = handleFor(widget);
        record.title = widget->windowTitle();
        record.activatedAt = widget->property(activatedProperty).toLongLong();
        records.append(record);
    }
    return records;
}

bool DesktopPublisher::activate(WindowHandle handle)
{
    QWidget* window = windowFor(handle);
    if (!window || !window->isVisible())
        return false;
    if (window->isMinimized())
        window->showNormal();
    // The offscreen platform has no stacking and says so on every raise().
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        window->raise();
    window->activateWindow();
    // Recorded here as well: a window manager may refuse or delay the focus
    // change, and headless there is none, but the call made it foreground.
    recordActivation(window);
    return true;
}

void DesktopPublisher::recordActivation(QWidget* window)
{
    window->setProperty(activatedProperty, desktopbus::now());
    emit windowActivated(handleFor(window));
}

bool DesktopPublisher::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (isPublishable(widget))
            recordActivation(widget);
    }
    return QObject::eventFilter(watched, event);
}

DesktopBusObject::DesktopBusObject(DesktopPublisher* publisher)
    : QObject(publisher), m_publisher(publisher)
{
}

QList<WindowRecord> DesktopBusObject::Windows() const
{
    return m_publisher->windows();
}

bool DesktopBusObject::Activate(qint64 handle)
{
    return m_publisher->activate(handle);
}

} // namespace zv
