/*
 * Chooses which stored cookies go with a request and builds the Cookie header from them.
 * cookieMatches checks the scheme, the secure flag, expiry, domain and path, then applies the
 * SameSite rule against the first-party address. Sites are compared by their registrable domain,
 * taken from the public suffix list through libpsl. cookieHeader puts the cookies with the longest
 * paths first.
 */
#include "zorvane/common/cookies.h"
#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <libpsl.h>

namespace zv {

namespace {

// An IPv6 address (QUrl gives it without brackets) or a dotted IPv4 one.
bool isIpAddress(const QString& host)
{
    if (host.contains(u':'))
        return true;
    const QStringList parts = host.split(u'.');
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        bool number = false;
        part.toUInt(&number);
        if (!number || part.isEmpty() || part.size() > 3)
            return false;
    }
    return true;
}

bool domainMatches(const QString& host, const QString& domain, bool hostOnly)
{
    if (domain.isEmpty())
        return false;
    // An exact, case-insensitive match passes even for host-only cookies and IP addresses.
    if (host.compare(domain, Qt::CaseInsensitive) == 0)
        return true;
    if (hostOnly || isIpAddress(host))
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
    // With own /a and path /a/b, the character after /a is a slash, so it matches; path /ab fails
    // here.
    return own.endsWith(u'/') || path.at(own.size()) == u'/';
}

// The registrable domain of a host name (lower case, ASCII), or the host
// itself when it has none.
QString registrableDomain(const QString& host)
{
    // The list is loaded once: the built-in list when libpsl has one, else the latest list found
    // on the system.
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* builtin = psl_builtin();
        return builtin ? builtin : psl_latest(nullptr);
    }();
    // The host is lowered and put in ASCII (punycode) form for libpsl; an IP address, or a host
    // with no registrable domain, falls back to the lowered host.
    const QByteArray ascii = QUrl::toAce(host.toLower());
    if (list && !ascii.isEmpty() && !isIpAddress(host)) {
        if (const char* domain = psl_registrable_domain(list, ascii.constData()))
            return QString::fromLatin1(domain);
    }
    return host.toLower();
}

} // namespace

bool sameSite(const QUrl& a, const QUrl& b)
{
    if (a.scheme().compare(b.scheme(), Qt::CaseInsensitive) != 0)
        return false;
    // Two addresses with no host are the same site; one with a host and one without are not.
    if (a.host().isEmpty() || b.host().isEmpty())
        return a.host().isEmpty() && b.host().isEmpty();
    return registrableDomain(a.host()) == registrableDomain(b.host());
}

bool cookieMatches(const Cookie& cookie, const QUrl& url, qint64 nowSecs, const QUrl& firstParty)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    if (cookie.secure && scheme != u"https")
        return false;
    // An expires of 0 marks a session cookie, which never expires here; otherwise a cookie
    // expiring exactly now is already gone.
    if (cookie.expires != 0 && cookie.expires <= nowSecs)
        return false;
    QString domain = cookie.domain;
    // Leading dots on the stored domain are stripped, so .example.com matches like example.com.
    while (domain.startsWith(u'.'))
        domain.remove(0, 1);
    if (!domainMatches(url.host(), domain, cookie.hostOnly) || !pathMatches(url.path(QUrl::FullyEncoded), cookie.path))
        return false;
    // SameSite None, or no first-party address, lets the cookie go; otherwise the request and the
    // first party must share a scheme and a registrable domain.
    return cookie.sameSite == SameSite::None || firstParty.isEmpty() || sameSite(url, firstParty);
}

QList<Cookie> matchingCookies(const QList<Cookie>& list, const QUrl& url, qint64 nowSecs, const QUrl& firstParty)
{
    QList<Cookie> matching;
    for (const Cookie& cookie : list) {
        if (cookieMatches(cookie, url, nowSecs, firstParty))
            matching.append(cookie);
    }
    return matching;
}

QList<Cookie> matchingCookies(const QList<Cookie>& list, const QString& url, const QUrl& firstParty)
{
    return matchingCookies(list, QUrl(url), QDateTime::currentSecsSinceEpoch(), firstParty);
}

QByteArray cookieHeader(QList<Cookie> cookies)
{
    // The stable sort keeps the stored order among cookies whose paths have the same length.
    std::stable_sort(cookies.begin(), cookies.end(),
                     [](const Cookie& a, const Cookie& b) { return a.path.size() > b.path.size(); });
    QByteArray header;
    for (const Cookie& cookie : cookies) {
        if (!header.isEmpty())
            header += "; ";
        header += cookie.name + '=' + cookie.value;
    }
    return header;
}


} // namespace zv
