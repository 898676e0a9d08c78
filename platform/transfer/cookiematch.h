#pragma once
#include "zorvane/common/cookies.h"
#include "zorvane/platform/cookies.h"
#include <QList>
#include <QUrl>

namespace zv {

// A fixed set of cookies (those a browser reported for a page's movies):
// each address gets those that match it now.
class CookieList : public CookieSource {
public:
    explicit CookieList(QList<Cookie> cookies) : m_cookies(std::move(cookies)) {}
    QList<Cookie> cookiesFor(const QString& url, const QUrl& firstParty = {}) const override;
    const QList<Cookie>& all() const { return m_cookies; }

private:
    QList<Cookie> m_cookies;
};

} // namespace zv
