#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

namespace zv {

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
};

// Whether a browser sends the cookie to url, by the cookie rules of the web:
// an http or https address; its host equal to the cookie's domain, or for a
// cookie that is not host-only a name under that domain (never an IP
// address); its path equal to the cookie's path or below it; https only for
// a secure cookie; not expired at nowSecs (seconds since the epoch).
bool cookieMatches(const Cookie& cookie, const QUrl& url, qint64 nowSecs);

// The cookies of list that match url at nowSecs.
QList<Cookie> matchingCookies(const QList<Cookie>& list, const QUrl& url, qint64 nowSecs);
// The same, now.
QList<Cookie> matchingCookies(const QList<Cookie>& list, const QString& url);

// The value of a Cookie header with these cookies, those of longer paths
// first, as "name=value; name=value"; empty for none.
QByteArray cookieHeader(QList<Cookie> cookies);

} // namespace zv
