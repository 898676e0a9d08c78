#pragma once
#include "zorvane/platform/browser.h"
#include "zorvane/platform/document.h"
#include <QString>
#include <memory>

namespace zv {

// A page handed to the library by a program rather than found among the
// browser windows (the real browsers' extension, through its host): its
// address and its document, already taken. It is the window the main window
// scans, as a browser window of the stand-in is.
class PageWindow : public BrowserWindow {
public:
    PageWindow(QString program, QString url, std::shared_ptr<Document> document,
               std::shared_ptr<const CookieSource> cookies = nullptr)
        : m_program(std::move(program)), m_url(std::move(url)), m_document(std::move(document)),
          m_cookies(std::move(cookies))
    {
    }
    QString fullName() const override { return m_program; }
    WindowHandle hwnd() const override { return 0; }
    QString locationUrl() const override { return m_url; }
    std::shared_ptr<Document> document() const override { return m_document; }
    std::shared_ptr<const CookieSource> cookies() const override { return m_cookies; }

private:
    QString m_program;
    QString m_url;
    std::shared_ptr<Document> m_document;
    std::shared_ptr<const CookieSource> m_cookies;
};

} // namespace zv
