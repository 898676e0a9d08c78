#pragma once
#include "desktop/windowrecord.h"
#include <QDBusConnection>
#include <QObject>

class QWidget;

namespace zv {

class DesktopBusObject;

// Publishes this process's top-level windows on the session bus, so that
// DbusDesktop in any of our processes can list and activate them. Create one
// per process, after the QApplication, and keep it for the process's life.
//
// It follows the application's top-level widgets by itself: every visible
// window (Qt::Window or Qt::Dialog) is listed with its title, and each
// activation, whether by a window manager, by the user or by an Activate call
// from the bus, is recorded. The foreground window of the desktop is the one
// activated last across all processes, which also holds headless, where no
// window manager exists.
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
    void publish();
    void recordActivation(QWidget* window);
    static bool isPublishable(const QWidget* widget);

    QDBusConnection m_connection;
    DesktopBusObject* m_busObject = nullptr;
    bool m_published = false;
    mutable quint32 m_nextIndex = 1;
};

// The bus face of a publisher: interface org.zorvane.Desktop.
class DesktopBusObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zorvane.Desktop")
public:
    explicit DesktopBusObject(DesktopPublisher* publisher);

public slots:
    QList<zv::WindowRecord> Windows() const;
    bool Activate(qint64 handle);

private:
    DesktopPublisher* m_publisher;
};

} // namespace zv
