#include "platform/transfer/cookiematch.h"

namespace zv {

QList<Cookie> CookieList::cookiesFor(const QString& url) const
{
    return matchingCookies(m_cookies, url);
}

} // namespace zv
