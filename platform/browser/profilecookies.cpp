#include "platform/browser/profilecookies.h"
#include "platform/transfer/cookiematch.h"
#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace zv {

namespace {

constexpr char mirrorName[] = "zv-profile-cookies";

bool sameCookie(const Cookie& a, const Cookie& b)
{
    return a.name == b.name && a.path == b.path && a.domain.compare(b.domain, Qt::CaseInsensitive) == 0
        && a.hostOnly == b.hostOnly;
}

// Follows a mirror that may go with its profile.
class MirrorSource : public CookieSource {
public:
    explicit MirrorSource(ProfileCookies* mirror) : m_mirror(mirror) {}
    QList<Cookie> cookiesFor(const QString& url, const QUrl& firstParty) const override
    {
        return m_mirror ? m_mirror->cookiesFor(url, firstParty) : QList<Cookie>();
    }

private:
    QPointer<ProfileCookies> m_mirror;
};

} // namespace

Cookie cookieFromNetwork(const QNetworkCookie& cookie)
{
    Cookie result;
    result.name = cookie.name();
    result.value = cookie.value();
    // The engine writes a domain cookie's domain with a leading dot, and a
    // host-only cookie's without one.
    QString domain = cookie.domain();
    result.hostOnly = !domain.startsWith(u'.');
    while (domain.startsWith(u'.'))
        domain.remove(0, 1);
    result.domain = domain.toLower();
    result.path = cookie.path().isEmpty() ? QStringLiteral("/") : cookie.path();
    result.secure = cookie.isSecure();
    result.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    // The engine (Chromium) treats a cookie that names no SameSite as Lax.
    // Its store (QtWebEngine 6.4) reports Default for every cookie, even one
    // set with SameSite=None: a movie of another site than its page then
    // gets none of them, which is what the engine does for all but None.
    switch (cookie.sameSitePolicy()) {
    case QNetworkCookie::SameSite::None: result.sameSite = SameSite::None; break;
    case QNetworkCookie::SameSite::Strict: result.sameSite = SameSite::Strict; break;
    case QNetworkCookie::SameSite::Lax:
    case QNetworkCookie::SameSite::Default: result.sameSite = SameSite::Lax; break;
    }
    return result;
}

ProfileCookies::ProfileCookies(QWebEngineProfile* profile) : QObject(profile)
{
    setObjectName(QLatin1String(mirrorName));
    QWebEngineCookieStore* store = profile->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &ProfileCookies::added);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &ProfileCookies::removed);
    store->loadAllCookies();
}

ProfileCookies* ProfileCookies::of(QWebEngineProfile* profile)
{
    if (!profile)
        return nullptr;
    if (auto* mirror = profile->findChild<ProfileCookies*>(QLatin1String(mirrorName), Qt::FindDirectChildrenOnly))
        return mirror;
    return new ProfileCookies(profile);
}

void ProfileCookies::added(const QNetworkCookie& networkCookie)
{
    const Cookie cookie = cookieFromNetwork(networkCookie);
    if (cookie.domain.isEmpty())
        return;
    for (Cookie& held : m_cookies) {
        if (sameCookie(held, cookie)) {
            held = cookie;
            return;
        }
    }
    m_cookies.append(cookie);
}

void ProfileCookies::removed(const QNetworkCookie& networkCookie)
{
    const Cookie cookie = cookieFromNetwork(networkCookie);
    m_cookies.removeIf([&cookie](const Cookie& held) { return sameCookie(held, cookie); });
}

QList<Cookie> ProfileCookies::cookiesFor(const QString& url, const QUrl& firstParty) const
{
    return matchingCookies(m_cookies, url, firstParty);
}

std::shared_ptr<const CookieSource> profileCookieSource(QWebEngineProfile* profile)
{
    ProfileCookies* mirror = ProfileCookies::of(profile);
    if (!mirror)
        return nullptr;
    return std::make_shared<MirrorSource>(mirror);
}

} // namespace zv
