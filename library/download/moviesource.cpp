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

} // namespace zv
