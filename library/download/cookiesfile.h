#pragma once
#include "zorvane/platform/transfer.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace zv {

// The Netscape cookies.txt format, as curl and wget read it: one cookie per
// line, seven fields apart by tabs (domain, TRUE when subdomains match too,
// path, TRUE for https only, expiry in seconds since the epoch with 0 for a
// session cookie, name, value; a line of six fields has an empty value).
// Lines starting with # are comments, except that "#HttpOnly_" before a
// domain only marks the cookie as hidden from scripts; blank lines and a
// carriage return before the line end are passed over. A cookie already
// expired at now is left out.
struct CookiesFileLimits {
    qint64 maxBytes = qint64(4) << 20;
    qsizetype maxLineBytes = qsizetype(64) << 10;
    int maxCookies = 20000;
};

// The cookies of text; std::nullopt with a one-line error naming the line
// (never a cookie's name or value) for a line that is not a cookie, a
// cookie that could not be sent (a ";" or a control character in it), or
// more cookies than the limits take.
std::optional<QList<Cookie>> parseCookiesText(const QByteArray& text, qint64 now, QString& error,
                                              const CookiesFileLimits& limits = {});

// Reads path (a regular file, at most limits.maxBytes) and parses it; errors
// name the file.
std::optional<QList<Cookie>> readCookiesFile(const QString& path, qint64 now, QString& error,
                                             const CookiesFileLimits& limits = {});

// The value of a Cookie header for url: the cookies that match its host
// (the domain itself, and its subdomains unless host-only), its path and its
// scheme (secure ones over https only), unexpired at now, those of longer
// paths first, as "name=value; name=value". Empty when none matches.
QByteArray cookieHeaderFor(const QUrl& url, const QList<Cookie>& cookies, qint64 now);

} // namespace zv
