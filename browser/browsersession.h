#pragma once
#include "platform/browser/browserautomation.h"
#include "browsermainwindow.h"
#include "platform/desktop/desktoppublisher.h"
#include "platform/qtui/qtmessageboxes.h"
#include "platform/registry/registryhive.h"
#include "windowservice.h"
#include <QString>
#include <QUrl>
#include <functional>

class QWebEngineProfile;

namespace zv {

// What a browser process builds around its windows: the user's hive, the
// message boxes of menu pages, the automation their scripts reach, an
// off-the-record engine profile with the Flash player, and the windows' place
// on the desktop and on the session bus. The browser program makes one, and
// so does a program that stands in for it (the demo driver). Made after the
// QApplication, kept for its life.
class BrowserSession {
public:
    // program: the browser program the windows are (the automation starts it,
    // the bus gives it as their FullName). name: the program's name in front
    // of its messages on stderr.
    BrowserSession(const QString& program, const QString& name);

    // Whether this process is on the desktop, and its windows on the bus.
    bool desktopPublished() const { return m_desktop.isPublished(); }
    bool windowsPublished() const { return m_service.isPublished(); }

    RegistryHive& registry() { return m_registry; }

    // A new window on url, published, shown and active. openWindow opens a
    // page that asks for a new window (unset: the request is dropped). The
    // window is the caller's; it goes before the application.
    BrowserMainWindow* showWindow(const QUrl& url, std::function<void(const QUrl&)> openWindow = {});

private:
    RegistryHive m_registry;
    QtMessageBoxes m_messages;
    BrowserAutomationStandIn m_automation;
    // Off the record: every window is a process of its own, and processes
    // must not contend for one profile folder. The application's child, so it
    // goes after the pages.
    QWebEngineProfile* m_profile;
    DesktopPublisher m_desktop;
    BrowserWindowService m_service;
};

} // namespace zv
