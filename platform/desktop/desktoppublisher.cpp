/*
 * Publishes this process's top-level windows on the bus and keeps their list current. The GUI
 * thread follows window events through an application-wide event filter and rewrites the shared
 * PublishedWindows snapshot on each change. A DesktopBusObject on its own thread answers Windows
 * from that snapshot. For Activate it stamps the time in the snapshot at once, then queues the
 * real activation to the GUI thread. Handles are stored as a widget property, so a window keeps
 * its handle for its whole life.
 */
#include "platform/desktop/desktoppublisher.h"
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QThread>
#include <QWidget>

namespace zv {

namespace {
const char* const handleProperty = "_zv_window_handle";
const char* const activatedProperty = "_zv_window_activated";
// Handles are pid << 20 | n: a million windows per process before n wraps.
constexpr quint32 indexMask = (1u << 20) - 1;

// These event types can change which windows are visible, their titles, or which is the foreground
// window, so each one triggers a refresh.
bool changesTheList(QEvent::Type type)
{
    switch (type) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowTitleChange:
    case QEvent::ParentChange:
    case QEvent::WindowActivate:
        return true;
    default:
        return false;
    }
}
} // namespace

// The mutex is needed because the GUI thread writes the list while the bus thread reads it. all()
// returns a copy taken under the lock.
QList<WindowRecord> PublishedWindows::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

void PublishedWindows::replace(const QList<WindowRecord>& records)
{
    QMutexLocker lock(&m_mutex);
    m_records = records;
}

// Only the snapshot is stamped here. refresh() keeps the stamp because windows() takes the larger
// of the widget's time and the snapshot's time.
bool PublishedWindows::touch(WindowHandle handle, qint64 when)
{
    QMutexLocker lock(&m_mutex);
    for (WindowRecord& record : m_records) {
        if (record.handle == handle) {
            record.activatedAt = when;
            return true;
        }
    }
    return false;
}

// 0 for an unknown handle, which matches the value for "never activated".
qint64 PublishedWindows::activatedAt(WindowHandle handle) const
{
    QMutexLocker lock(&m_mutex);
    for (const WindowRecord& record : m_records) {
        if (record.handle == handle)
            return record.activatedAt;
    }
    return 0;
}

DesktopPublisher::DesktopPublisher(QObject* parent)
    : DesktopPublisher(QDBusConnection::sessionBus(), parent)
{
}

DesktopPublisher::DesktopPublisher(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), m_connection(connection)
{
    desktopbus::registerTypes();
    // The filter is installed on the application, so it sees events for every widget, including
    // windows created later.
    if (auto* app = QCoreApplication::instance())
        app->installEventFilter(this);
    // The window active before we existed is still the active one.
    if (auto* active = QApplication::activeWindow(); active && isPublishable(active))
        recordActivation(active);
    // The snapshot is filled before publishing, so the first Windows call already sees the current
    // windows.
    refresh();
    publish();
}

DesktopPublisher::~DesktopPublisher()
{
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (m_published) {
        m_connection.unregisterService(serviceName());
        m_connection.unregisterObject(QString::fromLatin1(desktopbus::objectPath));
    }
    // The thread is stopped and waited for before the object living on it is deleted.
    if (m_busThread) {
        m_busThread->quit();
        m_busThread->wait();
        delete m_busObject;
        delete m_busThread;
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
    // The bus object is moved to its own thread, so bus calls are served even while the GUI thread
    // is blocked.
    m_busThread = new QThread;
    m_busThread->setObjectName(QStringLiteral("desktop bus"));
    m_busObject = new DesktopBusObject(m_windows, this);
    m_busObject->moveToThread(m_busThread);
    m_busThread->start();
    // A failed registration leaves m_published false, so the destructor unregisters nothing.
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
    // Only plain windows, dialogs and sheets are listed; tool windows, popups and other window
    // types are not.
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet;
}

WindowHandle DesktopPublisher::handleFor(QWidget* window) const
{
    if (!window)
        return 0;
    const QVariant stored = window->property(handleProperty);
    if (stored.isValid())
        return stored.toLongLong();
    // The handle is the pid shifted left by 20 bits, with the index in the low bits. For pid 1234
    // the first handle is 1234 × 1048576 + 1 = 1293942785.
    const WindowHandle handle = (static_cast<WindowHandle>(QCoreApplication::applicationPid()) << 20)
                                | (m_nextIndex & indexMask);
    // The index runs from 1 to indexMask and then goes back to 1, never to 0, so a handle's low
    // bits are never 0.
    m_nextIndex = (m_nextIndex & indexMask) == indexMask ? 1 : m_nextIndex + 1;
    window->setProperty(handleProperty, handle);
    return handle;
}

QWidget* DesktopPublisher::windowFor(WindowHandle handle) const
{
    if (handle == 0)
        return nullptr;
    // The search covers only top-level widgets that already have a handle, so a window that was
    // never listed cannot be found.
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
        // An activation asked for over the bus counts from the moment it was
        // asked, even before this thread has carried it out.
        record.activatedAt = std::max(widget->property(activatedProperty).toLongLong(),
                                      m_windows->activatedAt(record.handle));
        records.append(record);
    }
    return records;
}

void DesktopPublisher::refresh()
{
    m_windows->replace(windows());
}

bool DesktopPublisher::activate(WindowHandle handle)
{
    QWidget* window = windowFor(handle);
    // A hidden window is not in the published list, so it cannot be activated.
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
    // The time is stored on the widget itself. It survives refreshes, and windows() combines it
    // with any time a bus call recorded.
    window->setProperty(activatedProperty, desktopbus::now());
    refresh();
    emit windowActivated(handleFor(window));
}

bool DesktopPublisher::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Only widgets count: the filter sees every object's events, and watched is cast to QWidget
    // only after this check.
    if (changesTheList(type) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::WindowActivate) {
            if (isPublishable(widget))
                recordActivation(widget);
        } else if (widget->isWindow() || type == QEvent::ParentChange) {
            // A window may be deleted without being hidden first.
            if (isPublishable(widget) && !m_watched.contains(widget)) {
                m_watched.insert(widget);
                // The refresh is queued so that it runs from the event loop after the destroyed
                // signal has finished, not inside it.
                connect(widget, &QObject::destroyed, this, [this](QObject* gone) {
                    m_watched.remove(gone);
                    QMetaObject::invokeMethod(this, &DesktopPublisher::refresh, Qt::QueuedConnection);
                });
            }
            refresh();
        }
    }
    // The filter only watches and never consumes an event.
    return QObject::eventFilter(watched, event);
}

DesktopBusObject::DesktopBusObject(std::shared_ptr<PublishedWindows> windows, DesktopPublisher* publisher)
    : m_windows(std::move(windows)), m_publisher(publisher)
{
}

QList<WindowRecord> DesktopBusObject::Windows() const
{
    return m_windows->all();
}

bool DesktopBusObject::Activate(qint64 handle)
{
    // An unknown handle gives false at once, with nothing queued.
    if (!m_windows->touch(handle, desktopbus::now()))
        return false;
    // The queued call runs publisher->activate on the GUI thread, because widgets must not be
    // touched from this bus thread.
    QMetaObject::invokeMethod(m_publisher, [publisher = m_publisher, handle] { publisher->activate(handle); },
                              Qt::QueuedConnection);
    return true;
}

} // namespace zv
