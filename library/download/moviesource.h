#pragma once
#include <QString>

namespace zv {

// Whether the movie at address may be fetched for the page at pageAddress. A
// local file (a "file:" address, in any case) only for a page that is itself a
// local file: a page from the web must not make us copy the user's files.
// Everything else is left to the transfer.
bool mayFetchMovie(const QString& address, const QString& pageAddress);

// The Referer a browser sends for a movie embedded in the page at
// pageAddress: the page's address without its fragment and user name or
// password. None for a page that is not http or https, and none from an https
// page to a movie over plain http.
QString refererFor(const QString& pageAddress, const QString& movieAddress);

// Why a movie is not fetched, for the command line.
inline const QString localFileRefused =
    QStringLiteral("a file: address is fetched only for a page that is a local file itself");

} // namespace zv
