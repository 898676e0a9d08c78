#pragma once
#include "zorvane/platform/cookies.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <memory>

class QNetworkCookie;
class QWebEngineProfile;

namespace zv {

// What the browser's profile holds in its cookie store, mirrored in memory:
// every cookie the engine adds or removes (set by a page, a script or an
// answer) is followed from the moment the mirror exists, and the cookies held
// before are loaded once when it is made. Nothing is written anywhere.
class ProfileCookies : public QObject, public CookieSource {
    Q_OBJECT
public:
    // The profile's mirror, made (as a child of the profile) on first use.
    // The browser makes it as it starts, so that it is whole when asked.
    static ProfileCookies* of(QWebEngineProfile* profile);

    QList<Cookie> cookiesFor(const QString& url, const QUrl& firstParty = {}) const override;
    int size() const { return int(m_cookies.size()); }

private:
    explicit ProfileCookies(QWebEngineProfile* profile);
    void added(const QNetworkCookie& cookie);
    void removed(const QNetworkCookie& cookie);

    QList<Cookie> m_cookies;
};

// A profile's cookies for the window's downloads, which the window may keep
// after the browser page and its profile are gone (then it gives none).
std::shared_ptr<const CookieSource> profileCookieSource(QWebEngineProfile* profile);

// The engine's cookie, as the transfers take it.
Cookie cookieFromNetwork(const QNetworkCookie& cookie);

} // namespace zv
