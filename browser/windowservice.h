#pragma once
#include "platform/browser/browserbus.h"
#include "zorvane/platform/desktop.h"
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace zv {

class BrowserMainWindow;

// Publishes this process's browser windows on the session bus, as
// platform/browser/browserbus.h describes. One per process, created after the
// QApplication and kept for its life.
class BrowserWindowService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zorvane.Browser")
public:
    using HandleSource = std::function<WindowHandle(QWidget*)>;

    // handles gives a window's desktop handle; unset, a handle is made from
    // the pid and the window's serial.
    explicit BrowserWindowService(const QDBusConnection& connection, HandleSource handles = {},
                                  QObject* parent = nullptr);
    ~BrowserWindowService() override;

    bool isPublished() const { return m_published; }
    QString serviceName() const;

    // Publishes a window until it is destroyed.
    void addWindow(BrowserMainWindow* window);
    WindowHandle handleFor(BrowserMainWindow* window) const;

    // The FullName of the windows: this program's path unless set. A program
    // that stands in for the browser (a driver playing the person) gives the
    // browser program's path here.
    QString fullName() const;
    void setFullName(const QString& program) { m_fullName = program; }

public slots:
    QList<QDBusObjectPath> Windows() const;

private:
    QDBusConnection m_connection;
    HandleSource m_handles;
    QList<QPointer<BrowserMainWindow>> m_windows;
    QString m_fullName;
    bool m_published = false;
};

// The bus face of one window.
class BrowserWindowAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zorvane.BrowserWindow")
    Q_PROPERTY(QString FullName READ fullName)
    Q_PROPERTY(qint64 Hwnd READ hwnd)
    Q_PROPERTY(QString LocationURL READ locationUrl)
    Q_PROPERTY(QString LocationName READ locationName)
public:
    BrowserWindowAdaptor(BrowserMainWindow* window, const BrowserWindowService* service);

    QString fullName() const;
    qint64 hwnd() const;
    QString locationUrl() const;
    QString locationName() const;

public slots:
    void Navigate(const QString& url);
    QStringList MenuExtensions() const;
    bool InvokeMenuExtension(const QString& name);

private:
    BrowserMainWindow* m_window;
    const BrowserWindowService* m_service;
};

} // namespace zv
