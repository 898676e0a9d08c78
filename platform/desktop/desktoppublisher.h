#pragma once
#include "platform/desktop/windowrecord.h"
#include <QDBusConnection>
#include <QHash>
#include <QSet>
#include <QMutex>
#include <QObject>
#include <memory>

class QThread;
class QWidget;

namespace zv {

class DesktopBusObject;

// What the bus side answers from: the published windows of this process,
// kept current by the publisher on the GUI thread.
class PublishedWindows {
public:
    QList<WindowRecord> all() const;
    void replace(const QList<WindowRecord>& records);
    // Records an activation now; false when no published window has the handle.
    bool touch(WindowHandle handle, qint64 when);
    qint64 activatedAt(WindowHandle handle) const;

private:
    mutable QMutex m_mutex;
    QList<WindowRecord> m_records;
};

// Publishes this process's top-level windows on the session bus, so that
// DbusDesktop in any of our processes can list and activate them. Create one
// per process, after the QApplication, on its GUI thread, and keep it for the
// process's life.
//
// It follows the application's top-level widgets by itself: every visible
// window (Qt::Window or Qt::Dialog) is listed with its title, and each
// activation, whether by a window manager, by the user or by an Activate call
// from the bus, is recorded. The foreground window of the desktop is the one
// activated last across all processes, which also holds headless, where no
// window manager exists.
//
// The bus is answered from a thread of its own, from a copy of the window
// list, so a GUI thread that is busy (or waiting on the bus itself) never
// keeps other processes from seeing this one's windows.
class DesktopPublisher : public QObject {
    Q_OBJECT
public:
    // Publishes on the session bus.
    explicit DesktopPublisher(QObject* parent = nullptr);
    DesktopPublisher(const QDBusConnection& connection, QObject* parent = nullptr);
    ~DesktopPublisher() override;

    // True when the bus name and object are registered.
    bool isPublished() const { return m_published; }
    QString serviceName() const;

    // The window's handle, unique across our processes (pid << 20 | n). Stable
    // for the widget's life; given on first use. 0 for a null widget.
    WindowHandle handleFor(QWidget* window) const;
    // nullptr when no live window of this process has the handle.
    QWidget* windowFor(WindowHandle handle) const;

    // The visible top-level windows of this process, in no particular order.
    QList<WindowRecord> windows() const;

    // Brings a window of this process to the front: shows it normal when
    // minimised, raises and activates it, and records the activation.
    bool activate(WindowHandle handle);

signals:
    void windowActivated(zv::WindowHandle handle);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class DesktopBusObject;
    void publish();
    void refresh();
    void recordActivation(QWidget* window);
    static bool isPublishable(const QWidget* widget);

    QDBusConnection m_connection;
    std::shared_ptr<PublishedWindows> m_windows = std::make_shared<PublishedWindows>();
    QThread* m_busThread = nullptr;
    DesktopBusObject* m_busObject = nullptr;
    bool m_published = false;
    mutable quint32 m_nextIndex = 1;
    QSet<QObject*> m_watched; // windows whose deletion we follow
};

// The bus face of a publisher, interface org.zorvane.Desktop. Lives on the
// publisher's bus thread.
class DesktopBusObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zorvane.Desktop")
public:
    DesktopBusObject(std::shared_ptr<PublishedWindows> windows, DesktopPublisher* publisher);

public slots:
    QList<zv::WindowRecord> Windows() const;
    // Records the activation at once and has the GUI thread bring the window
    // forward. False when no published window has the handle.
    bool Activate(qint64 handle);

private:
    std::shared_ptr<PublishedWindows> m_windows;
    DesktopPublisher* m_publisher;
};

} // namespace zv
