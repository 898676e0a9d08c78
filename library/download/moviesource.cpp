#include "library/download/moviesource.h"

#include <QUrl>

namespace zv {

namespace {

// The scheme as the transfer reads the address: trimmed, lower case.
QString schemeOf(const QString& address)
{
    return QUrl(address.trimmed()).scheme().toLower();
}

} // namespace

bool mayFetchMovie(const QString& address, const QString& pageAddress)
{
    if (schemeOf(address) != u"file")
        return true;
    return schemeOf(pageAddress) == u"file";
}

QString refererFor(const QString& pageAddress, const QString& movieAddress)
{
    QUrl page(pageAddress.trimmed());
    const QString scheme = page.scheme().toLower();
    if (!page.isValid() || (scheme != u"http" && scheme != u"https") || page.host().isEmpty())
        return QString();
    if (scheme == u"https" && schemeOf(movieAddress) == u"http")
        return QString();
    page.setFragment(QString());
    page.setUserInfo(QString());
    return page.toString(QUrl::FullyEncoded | QUrl::RemoveFragment);
}

} // namespace zv
