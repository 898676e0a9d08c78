#pragma once
#include "zorvane/platform/transfer.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <QJsonValue>
#include <QStringList>
#include <optional>

namespace zv {

// The longest title kept, in UTF-16 units (as much as a browser keeps of a
// tab's title); a longer one is cut.
constexpr qsizetype kMaxPageTitle = 4096;

// What the host takes of the browser's cookies: at most this many, none with
// a name and value longer together than a browser keeps (4096 bytes), and at
// most kMaxCookieBytes of names, values, domains and paths in all.
constexpr qsizetype kMaxCookies = 300;
constexpr qsizetype kMaxCookieSize = 4096;
constexpr qsizetype kMaxCookieBytes = 256 * 1024;

// A document as the extension sends it. The address is the browser's: the
// tab's page, or the frame's document the menu was opened in (frameId > 0).
// The rest is what the document's own world said of itself: its title, the
// href of its <base> as written (empty without one) and the markup of its
// OBJECT/EMBED elements in document order.
struct CapturedPage {
    QString url;
    int frameId = 0;
    QString title;
    QString baseHref;
    QStringList movies;
    // The cookies the browser holds for the movies' addresses: from the
    // browser's part of the message only, never the page's. In memory only.
    QList<Cookie> cookies;
};

struct PageParse {
    std::optional<CapturedPage> page;
    QString error; // one line naming the field at fault, when there is no page
    bool ok() const { return page.has_value(); }
};

// Reads and checks a message from the extension, a JSON object whose members
// say who filled them:
//   "browser": what the browser says: "url" (a string, an absolute http,
//     https or file address) and optionally "frameId" (an integer, 0 or more;
//     0, the default, is the tab's page);
//   "page": what the page's own world says, untrusted: "url" (a string, which
//     must be the browser's "url" exactly), "title" (a string), "movies" (an
//     array of strings, each the markup of an OBJECT or EMBED element) and
//     optionally "baseHref" (a string).
//   "browser"."cookies", optionally: an array of the cookies the browser
//     holds for the movies' addresses, each {"name", "value", "domain"
//     (strings), "hostOnly", "secure" (booleans), "path" (a string, "/" when
//     absent), "expirationDate" (seconds since the epoch; absent for a session
//     cookie)}, as cookies.getAll gives them; bounded by kMaxCookies,
//     kMaxCookieSize and kMaxCookieBytes.
// Other members are ignored (cookies in the page's part too). The page's
// address is always the browser's; a page that claims another one is refused.
PageParse parseCapturedPage(const QByteArray& json);

// The cookies of a "cookies" array as above; std::nullopt with error set (a
// line naming the field at fault, never a cookie's value) when one is not a
// cookie or there are too many. where names the array in errors.
std::optional<QList<Cookie>> parseCookies(const QJsonValue& list, const QString& where, QString* error);
// The cookies as such an array, in JSON.
QByteArray cookiesJson(const QList<Cookie>& cookies);

// The message without "browser"."cookies", compact: what may go where the
// cookies must not (the window's page input).
QByteArray withoutCookies(const QByteArray& json);

// The document the main window scans: the movies' markup in a page of its
// own, under the page's <base>, as UTF-8.
QByteArray documentMarkup(const CapturedPage& page);

} // namespace zv
