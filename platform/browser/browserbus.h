#pragma once
#include <QString>

namespace zv {

// How the browser processes show their windows on the session bus. Each
// process owns "org.zorvane.browser.pid<PID>"; its object "/" (interface
// org.zorvane.Browser) lists the window objects, each "/windows/<serial>"
// (interface org.zorvane.BrowserWindow) with the properties
//   FullName     s  the absolute path of the browser program (…/iexplore)
//   Hwnd         x  the window's handle on the desktop
//   LocationURL  s  the address of the top-level page
//   LocationName s  the page's title
// and the methods
//   Navigate(s url)
//   MenuExtensions() -> as            the context-menu entries as a menu would show them now
//   InvokeMenuExtension(s name) -> b  chooses that entry for the page as it is now, as a
//                                     right-click would; the menu page runs after the call
//                                     has returned. False when there is no such entry.
// A window's document is not on the bus: it is served inside its own process.
namespace browserbus {
inline constexpr char servicePrefix[] = "org.zorvane.browser.pid";
inline constexpr char rootInterface[] = "org.zorvane.Browser";
inline constexpr char windowInterface[] = "org.zorvane.BrowserWindow";
QString serviceName(qint64 pid);
QString windowPath(int serial);
// The pid in a service name; 0 when the name is not a browser's.
qint64 pidOfService(const QString& service);

// The window's number in its process, as a dynamic property of the window
// widget, so code built into another module (the library loaded into the
// browser's process) can find the window among the top-level widgets.
inline constexpr char serialProperty[] = "zvBrowserSerial";
} // namespace browserbus

} // namespace zv
