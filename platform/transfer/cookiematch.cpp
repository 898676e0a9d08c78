/*
 * Answers each address with those stored cookies that matchingCookies lets through.
 */
#include "platform/transfer/cookiematch.h"

namespace zv {

QList<Cookie> CookieList::cookiesFor(const QString& url, const QUrl& firstParty) const
{
    return matchingCookies(m_cookies, url, firstParty);
}

} // namespace zv
