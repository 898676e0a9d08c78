#pragma once
#include "zorvane/platform/ports.h"
#include <QString>
#include <functional>
#include <memory>

namespace zv {

class CookieSource;
class Document;
class frmZorvaneDLL;
struct LibraryState;

// The way in from a program that already holds the page (the real browsers'
// host): the main window the browser's way in opens, modal, over the page's
// address, title and document instead of the foreground browser window.
class PageEntry {
public:
    PageEntry(LibraryState& state, const WindowPorts& ports);
    ~PageEntry(); // releases the main window

    // Nothing opens when the address is empty after trimming or a main
    // window is already open with this state. beforeShow, when given, sees
    // the window before it shows (to follow its list). program is the
    // calling program's path, the page window's FullName.
    void callZorvaneOnPage(const QString& CurrUrl, const QString& CurrTitle, std::shared_ptr<Document> document,
                           const QString& program,
                           const std::function<void(frmZorvaneDLL&)>& beforeShow = {});

    frmZorvaneDLL* mainWindow() const { return m_window.get(); }

    // The cookies the browser holds for the page's movies, which the window's
    // downloads send (none when not set).
    void setCookies(std::shared_ptr<const CookieSource> cookies) { m_cookies = std::move(cookies); }

private:
    LibraryState& m_state;
    WindowPorts m_ports;
    std::unique_ptr<frmZorvaneDLL> m_window;
    std::shared_ptr<const CookieSource> m_cookies;
};

} // namespace zv
