/*
 * Parses Netscape cookie text into Cookie values, and stops at the first bad line or exceeded
 * limit rather than skipping it. parseCookiesText checks the total size, then splits the text on
 * newlines, drops a trailing carriage return, skips blank and comment lines, and hands each
 * remaining line to parseLine. It then drops expired cookies and caps the count. readCookiesFile
 * reads a size-bounded regular file and adds the path to any error. cookieHeaderFor leaves
 * matching and formatting to matchingCookies and cookieHeader.
 */
#include "library/download/cookiesfile.h"

#include "zorvane/common/boundedread.h"

#include <algorithm>

namespace zv {

namespace {

bool holdsControl(const QByteArray& bytes)
{
    // Bytes below 0x20 and DEL count as control; bytes of 0x80 and above pass, so UTF-8 text is
    // accepted.
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

std::optional<bool> flag(const QByteArray& field)
{
    // Case-insensitive but not trimmed: " TRUE" is rejected.
    if (field.compare("TRUE", Qt::CaseInsensitive) == 0)
        return true;
    if (field.compare("FALSE", Qt::CaseInsensitive) == 0)
        return false;
    return std::nullopt;
}

// Why a line is not a cookie; empty when it is one (then cookie is set).
QString parseLine(QByteArray line, Cookie& cookie)
{
    static constexpr char httpOnly[] = "#HttpOnly_";
    // The prefix is removed, so the domain field starts after it; the line is then parsed like any
    // other.
    if (line.startsWith(httpOnly))
        line.remove(0, qsizetype(sizeof httpOnly - 1));
    QList<QByteArray> fields = line.split('\t');
    // Six fields mean a missing value: "a\tTRUE\t/\tFALSE\t0\tsid" gets the value "". A tab inside
    // a value makes eight fields, and the line is rejected.
    if (fields.size() == 6)
        fields.append(QByteArray()); // a cookie without a value
    if (fields.size() != 7)
        return QStringLiteral("%1 fields apart by tabs where a cookie has 7").arg(fields.size());
    QByteArray domain = fields.at(0).trimmed().toLower();
    // The leading dot is stripped from the stored domain but remembered, because it decides
    // hostOnly below.
    const bool leadingDot = domain.startsWith('.');
    if (leadingDot)
        domain.remove(0, 1);
    if (domain.isEmpty() || holdsControl(domain) || domain.contains(' ') || domain.contains('/'))
        return QStringLiteral("the domain is not a host name");
    const std::optional<bool> subdomains = flag(fields.at(1));
    if (!subdomains)
        return QStringLiteral("the second field (subdomains) is neither TRUE nor FALSE");
    const QByteArray path = fields.at(2);
    if (!path.startsWith('/') || holdsControl(path))
        return QStringLiteral("the path does not start with \"/\"");
    const std::optional<bool> secure = flag(fields.at(3));
    if (!secure)
        return QStringLiteral("the fourth field (secure) is neither TRUE nor FALSE");
    bool numeric = false;
    const qint64 expires = fields.at(4).trimmed().toLongLong(&numeric);
    // Zero is allowed and marks a session cookie; negative or non-numeric expiry fails the line.
    if (!numeric || expires < 0)
        return QStringLiteral("the expiry is not a number of seconds");
    const QByteArray& name = fields.at(5);
    const QByteArray& value = fields.at(6);
    if (name.isEmpty())
        return QStringLiteral("the cookie has no name");
    // A name cannot hold ";", "=" or a space, but a value may hold "=" and spaces; only ";" and
    // control bytes break a Cookie header value.
    if (holdsControl(name) || name.contains(';') || name.contains('=') || name.contains(' '))
        return QStringLiteral("the cookie's name holds a character a Cookie header cannot carry");
    if (holdsControl(value) || value.contains(';'))
        return QStringLiteral("the cookie's value holds a character a Cookie header cannot carry");
    // The out-parameter is reset wholly, so nothing from an earlier cookie carries over.
    cookie = Cookie{};
    cookie.name = name;
    cookie.value = value;
    cookie.domain = QString::fromUtf8(domain);
    // A cookie is host-only only when the flag is FALSE and there was no leading dot:
    // ".example.com" with FALSE still matches subdomains.
    cookie.hostOnly = !*subdomains && !leadingDot;
    cookie.path = QString::fromUtf8(path);
    cookie.secure = *secure;
    cookie.expires = expires;
    return QString();
}

} // namespace

std::optional<QList<Cookie>> parseCookiesText(const QByteArray& text, qint64 now, QString& error,
                                              const CookiesFileLimits& limits)
{
    // The size is checked before any line is read, so oversized text fails at once.
    if (text.size() > limits.maxBytes) {
        error = QStringLiteral("more than %1 bytes").arg(limits.maxBytes);
        return std::nullopt;
    }
    QList<Cookie> cookies;
    qsizetype start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        ++lineNumber;
        QByteArray line = text.mid(start, end - start);
        // Without a final newline, end is the text size and the loop ends; a trailing "\n" adds no
        // extra empty line.
        start = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        // The length is measured after the carriage return is chopped.
        if (line.size() > limits.maxLineBytes) {
            error = QStringLiteral("line %1: longer than %2 bytes").arg(lineNumber).arg(limits.maxLineBytes);
            return std::nullopt;
        }
        // "#HttpOnly_" lines look like comments but carry cookies, so they go on to parseLine.
        if (line.trimmed().isEmpty() || (line.startsWith('#') && !line.startsWith("#HttpOnly_")))
            continue;
        Cookie cookie;
        const QString why = parseLine(line, cookie);
        if (!why.isEmpty()) {
            error = QStringLiteral("line %1: not a cookie: %2").arg(lineNumber).arg(why);
            return std::nullopt;
        }
        // A session cookie (0) is always kept; a cookie expiring exactly at now is dropped.
        if (cookie.expires != 0 && cookie.expires <= now)
            continue;
        // Expired cookies are dropped before this check, so they do not count toward the limit;
        // the first kept cookie past the limit fails the whole parse.
        if (cookies.size() >= limits.maxCookies) {
            error = QStringLiteral("more than %1 cookies").arg(limits.maxCookies);
            return std::nullopt;
        }
        cookies.append(std::move(cookie));
    }
    return cookies;
}

std::optional<QList<Cookie>> readCookiesFile(const QString& path, qint64 now, QString& error,
                                             const CookiesFileLimits& limits)
{
    QString failure;
    const ReadOutcome read = readRegularFile(path, limits.maxBytes, false, failure);
    // Failure may come through the failure text, which already names the file, or through the read
    // outcome, for which the path is added here.
    if (!failure.isEmpty() || !read.ok()) {
        // The failure names the file already.
        error = QStringLiteral("cannot read the cookies file: %1")
                    .arg(!failure.isEmpty() ? failure : QStringLiteral("%1: %2").arg(path, read.describe()));
        return std::nullopt;
    }
    QString why;
    std::optional<QList<Cookie>> cookies = parseCookiesText(read.data, now, why, limits);
    if (!cookies)
        error = QStringLiteral("the cookies file %1, %2").arg(path, why);
    return cookies;
}

QByteArray cookieHeaderFor(const QUrl& url, const QList<Cookie>& cookies, qint64 now)
{
    return cookieHeader(matchingCookies(cookies, url, now));
}

} // namespace zv
