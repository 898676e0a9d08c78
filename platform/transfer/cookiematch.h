#pragma once
#include "zorvane/platform/cookies.h"
#include <QList>
#include <QUrl>

namespace zv {

// Whether a browser sends the cookie to url, by the cookie rules of the web:
// an http or https address; its host equal to the cookie's domain, or for a
// cookie that is not host-only a name under that domain (never an IP
// address); its path equal to the cookie's path or below it; https only for
// a secure cookie; not expired at nowSecs (seconds since the epoch).
bool cookieMatches(const Cookie& cookie, const QUrl& url, qint64 nowSecs);

// A fixed set of cookies (those a browser reported for a page's movies):
// each address gets those that match it now.
class CookieList : public CookieSource {
public:
    explicit CookieList(QList<Cookie> cookies) : m_cookies(std::move(cookies)) {}
    QList<Cookie> cookiesFor(const QString& url) const override;
    const QList<Cookie>& all() const { return m_cookies; }

private:
    QList<Cookie> m_cookies;
};

// The cookies of list that match url now.
QList<Cookie> matchingCookies(const QList<Cookie>& list, const QString& url);

} // namespace zv
