#pragma once
#include "zorvane/platform/transfer.h"
#include <QList>
#include <QString>
#include <QUrl>

namespace zv {

// The cookies a browser holds for the page the window was opened on, for the
// window's downloads: what the browser would send to an address. They are
// kept in memory only, never written to a file, a log or a command line.
class CookieSource {
public:
    virtual ~CookieSource() = default;
    // The cookies that match url (its host, path and scheme) and have not
    // expired; none for an address that is not http or https. For a request
    // made for the page at firstParty, a Lax or Strict cookie only when url is
    // of the page's site.
    virtual QList<Cookie> cookiesFor(const QString& url, const QUrl& firstParty = {}) const = 0;
};

} // namespace zv
