#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace zv {

// A cookie's SameSite attribute: whether it goes with a request made for a
// page of another site (an embedded movie's, say). None: it does; Lax and
// Strict: it does not (Lax differs only for top-level navigation, which
// nothing here makes).
enum class SameSite { None, Lax, Strict };

// One cookie a browser holds. Cookies stay in memory: nothing writes them to
// a file, a log or a command line.
struct Cookie {
    QByteArray name;
    QByteArray value;
    QString domain;         // without a leading dot
    bool hostOnly = true;   // false: also sent to the subdomains of domain
    QString path = QStringLiteral("/");
    bool secure = false;    // sent over https only
    qint64 expires = 0;     // seconds since the epoch; 0 for a session cookie
    SameSite sameSite = SameSite::None; // a cookies.txt line has none: it goes where it matches
};

// Whether two addresses are of one site, as browsers decide it for SameSite:
// the same scheme and the same registrable domain (the name one label below
// its public suffix, by the public suffix list); for an IP address, or a name
// with no registrable domain (a public suffix itself, "localhost"), the same
// host.
bool sameSite(const QUrl& a, const QUrl& b);

// Whether a browser sends the cookie to url, by the cookie rules of the web:
// an http or https address; its host equal to the cookie's domain, or for a
// cookie that is not host-only a name under that domain (never an IP
// address); its path equal to the cookie's path or below it; https only for
// a secure cookie; not expired at nowSecs (seconds since the epoch). With a
// page given (firstParty: the page the request is made for), a Lax or Strict
// cookie goes only to an address of the page's site.
bool cookieMatches(const Cookie& cookie, const QUrl& url, qint64 nowSecs, const QUrl& firstParty = {});

// The cookies of list that match url at nowSecs (for a request made for
// firstParty, when given).
QList<Cookie> matchingCookies(const QList<Cookie>& list, const QUrl& url, qint64 nowSecs,
                              const QUrl& firstParty = {});
// The same, now.
QList<Cookie> matchingCookies(const QList<Cookie>& list, const QString& url, const QUrl& firstParty = {});

// The value of a Cookie header with these cookies, those of longer paths
// first, as "name=value; name=value"; empty for none.
QByteArray cookieHeader(QList<Cookie> cookies);

} // namespace zv
