#include "platform/transfer/cookiematch.h"
#include <QDateTime>
#include <QHostAddress>

namespace zv {

namespace {

bool domainMatches(const QString& host, const QString& domain, bool hostOnly)
{
    if (domain.isEmpty())
        return false;
    if (host.compare(domain, Qt::CaseInsensitive) == 0)
        return true;
    if (hostOnly || QHostAddress(host).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return false;
    return host.size() > domain.size() && host.endsWith(domain, Qt::CaseInsensitive)
        && host.at(host.size() - domain.size() - 1) == u'.';
}

// The request's path is the cookie's or lies below it: "/a" matches "/a",
// "/a/" and "/a/b", not "/ab".
bool pathMatches(const QString& requestPath, const QString& cookiePath)
{
    const QString path = requestPath.isEmpty() ? QStringLiteral("/") : requestPath;
    const QString own = cookiePath.isEmpty() ? QStringLiteral("/") : cookiePath;
    if (path == own)
        return true;
    if (!path.startsWith(own))
        return false;
    return own.endsWith(u'/') || path.at(own.size()) == u'/';
}

} // namespace

bool cookieMatches(const Cookie& cookie, const QUrl& url, qint64 nowSecs)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    if (cookie.secure && scheme != u"https")
        return false;
    if (cookie.expires != 0 && cookie.expires <= nowSecs)
        return false;
    QString domain = cookie.domain;
    while (domain.startsWith(u'.'))
        domain.remove(0, 1);
    return domainMatches(url.host(), domain, cookie.hostOnly)
        && pathMatches(url.path(QUrl::FullyEncoded), cookie.path);
}

QList<Cookie> matchingCookies(const QList<Cookie>& list, const QString& url)
{
    const QUrl address(url);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QList<Cookie> matching;
    for (const Cookie& cookie : list) {
        if (cookieMatches(cookie, address, now))
            matching.append(cookie);
    }
    return matching;
}

QList<Cookie> CookieList::cookiesFor(const QString& url) const
{
    return matchingCookies(m_cookies, url);
}

} // namespace zv
