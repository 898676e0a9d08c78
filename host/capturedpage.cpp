/*
 * Checks the JSON message that describes a page captured in the browser and turns it into a
 * CapturedPage. It also writes parts of a page back out: its cookies as a JSON array, and its
 * movies as a small HTML document. parseCapturedPage reads the "browser" and "page" objects in a
 * fixed order and stops at the first rule broken, returning a PageParse whose error names the
 * field at fault. parseCookies applies the cookie rules and can also be called on its own. The
 * helpers build field names for errors, shorten and clean page strings for messages, and check
 * header and host-name characters.
 */
#include "capturedpage.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <algorithm>

namespace zv {

namespace {

// A PageParse with only its error set; the page keeps its default value.
PageParse fail(const QString& error)
{
    PageParse result;
    result.error = error;
    return result;
}

// A string member of part (named as where, e.g. "page"."title" in errors).
std::optional<QString> stringMember(const QJsonObject& part, const char* where, const char* name, bool required,
                                    QString& error)
{
    // A missing optional member gives an empty string. A missing required member sets error and
    // gives nullopt. A member that is present but not a string is always an error. For where
    // "page" and name "title", errors call the field "page"."title".
    const QJsonValue value = part.value(QLatin1String(name));
    const QString field = QStringLiteral("\"%1\".\"%2\"").arg(QLatin1String(where), QLatin1String(name));
    if (value.isUndefined()) {
        if (required)
            error = QStringLiteral("the message has no %1").arg(field);
        else
            return QString();
        return std::nullopt;
    }
    if (!value.isString()) {
        error = QStringLiteral("%1 is not a string").arg(field);
        return std::nullopt;
    }
    return value.toString();
}

// what appears only in the error for a missing member.
std::optional<QJsonObject> objectMember(const QJsonObject& message, const char* name, const char* what,
                                        QString& error)
{
    const QJsonValue value = message.value(QLatin1String(name));
    if (value.isUndefined()) {
        error = QStringLiteral("the message has no \"%1\" (%2)").arg(QLatin1String(name), QLatin1String(what));
        return std::nullopt;
    }
    if (!value.isObject()) {
        error = QStringLiteral("\"%1\" is not an object").arg(QLatin1String(name));
        return std::nullopt;
    }
    return value.toObject();
}

// What of a page's string goes into a message: at most 200 characters, no
// control characters.
QString quoted(const QString& text)
{
    // Other_Control characters become '?', and "..." marks text cut at 200 characters.
    QString shown;
    for (const QChar c : text.left(200))
        shown += c.category() == QChar::Other_Control ? QChar(u'?') : c;
    if (text.size() > 200)
        shown += QStringLiteral("...");
    return shown;
}

// Only the start of the markup is tested, case-insensitively; leading whitespace makes the test
// fail.
bool isMovieMarkup(const QString& markup)
{
    return markup.startsWith(QLatin1String("<object"), Qt::CaseInsensitive)
        || markup.startsWith(QLatin1String("<embed"), Qt::CaseInsensitive);
}

// '&' is replaced first, so the entities added by the later replacements are not escaped again.
// For example, a"b becomes a&quot;b and not a&amp;quot;b.
QString attributeText(QString text)
{
    text.replace(u'&', QLatin1String("&amp;"));
    text.replace(u'"', QLatin1String("&quot;"));
    text.replace(u'<', QLatin1String("&lt;"));
    text.replace(u'>', QLatin1String("&gt;"));
    return text;
}

// A cookie's name or value goes into a Cookie header: no control characters,
// no ";" (nor "=" in a name), and for a name no spaces at its ends.
bool isHeaderSafe(const QByteArray& text, bool name)
{
    // Bytes are tested unsigned, so bytes from 0x80 upward, as in UTF-8, pass.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == ';' || (name && c == '='))
            return false;
    }
    // The end-space rule applies only to names. An empty text passes here; parseCookies rejects an
    // empty name on its own.
    return !name || (!text.startsWith(' ') && !text.endsWith(' '));
}

// Up to 253 characters from letters, digits, '.', '-', '_', ':', '[' and ']'. QChar's
// classification also accepts non-ASCII letters and digits.
bool isDomainName(const QString& domain)
{
    if (domain.isEmpty() || domain.size() > 253)
        return false;
    for (const QChar c : domain) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'[' || c == u']'))
            return false;
    }
    return true;
}

} // namespace

// error must not be null, since every failure writes through it. The first cookie that breaks a
// rule rejects the whole list; no partial list is returned.
std::optional<QList<Cookie>> parseCookies(const QJsonValue& value, const QString& where, QString* error)
{
    if (!value.isArray()) {
        *error = QStringLiteral("%1 is not an array").arg(where);
        return std::nullopt;
    }
    const QJsonArray list = value.toArray();
    // The count limit is checked before any element is read.
    if (list.size() > kMaxCookies) {
        *error = QStringLiteral("%1 holds more than %2 cookies").arg(where).arg(kMaxCookies);
        return std::nullopt;
    }
    QList<Cookie> cookies;
    qsizetype total = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString field = QStringLiteral("%1[%2]").arg(where).arg(i);
        if (!list.at(i).isObject()) {
            *error = QStringLiteral("%1 is not an object").arg(field);
            return std::nullopt;
        }
        const QJsonObject object = list.at(i).toObject();
        // An absent optional member leaves *out as it was, so path keeps "/" and sameSite keeps
        // "unspecified".
        auto text = [&](const char* name, bool required, QString* out) {
            const QJsonValue member = object.value(QLatin1String(name));
            if (member.isUndefined() && !required)
                return true;
            if (!member.isString()) {
                *error = QStringLiteral("%1.\"%2\" is not a string").arg(field, QLatin1String(name));
                return false;
            }
            *out = member.toString();
            return true;
        };
        // An absent flag leaves the Cookie's own default.
        auto flag = [&](const char* name, bool* out) {
            const QJsonValue member = object.value(QLatin1String(name));
            if (member.isUndefined())
                return true;
            if (!member.isBool()) {
                *error = QStringLiteral("%1.\"%2\" is not a boolean").arg(field, QLatin1String(name));
                return false;
            }
            *out = member.toBool();
            return true;
        };
        QString name, cookieValue, domain, path = QStringLiteral("/");
        Cookie cookie;
        if (!text("name", true, &name) || !text("value", true, &cookieValue) || !text("domain", true, &domain)
            || !text("path", false, &path) || !flag("hostOnly", &cookie.hostOnly) || !flag("secure", &cookie.secure))
            return std::nullopt;
        cookie.name = name.toUtf8();
        cookie.value = cookieValue.toUtf8();
        // The size limit counts the UTF-8 bytes of the name and value together.
        if (cookie.name.size() + cookie.value.size() > kMaxCookieSize) {
            *error = QStringLiteral("%1 is longer than %2 bytes").arg(field).arg(kMaxCookieSize);
            return std::nullopt;
        }
        if (cookie.name.isEmpty() || !isHeaderSafe(cookie.name, true) || !isHeaderSafe(cookie.value, false)) {
            *error = QStringLiteral("%1 has a name or value a Cookie header cannot carry").arg(field);
            return std::nullopt;
        }
        // Leading dots are dropped before the host-name test, so "..a.b" is stored as "a.b". The
        // domain is stored in lower case.
        while (domain.startsWith(u'.'))
            domain.remove(0, 1);
        if (!isDomainName(domain)) {
            *error = QStringLiteral("%1.\"domain\" is not a host name").arg(field);
            return std::nullopt;
        }
        cookie.domain = domain.toLower();
        // A path must start with '/', have at most 1024 characters, and hold no character below
        // 0x20 and no ';'.
        if (!path.startsWith(u'/') || path.size() > 1024
            || std::any_of(path.cbegin(), path.cend(), [](QChar c) { return c.unicode() < 0x20 || c == u';'; })) {
            *error = QStringLiteral("%1.\"path\" is not a path").arg(field);
            return std::nullopt;
        }
        cookie.path = path;
        // The browser's words (cookies.Cookie.sameSite). "unspecified", or
        // none given: as Chromium treats such a cookie, Lax.
        QString sameSite = QStringLiteral("unspecified");
        if (!text("sameSite", false, &sameSite))
            return std::nullopt;
        if (sameSite == u"no_restriction")
            cookie.sameSite = SameSite::None;
        else if (sameSite == u"strict")
            cookie.sameSite = SameSite::Strict;
        else if (sameSite == u"lax" || sameSite == u"unspecified")
            cookie.sameSite = SameSite::Lax;
        else {
            *error = QStringLiteral("%1.\"sameSite\" is not a SameSite value").arg(field);
            return std::nullopt;
        }
        const QJsonValue expires = object.value(QLatin1String("expirationDate"));
        if (!expires.isUndefined()) {
            const double seconds = expires.toDouble(-1);
            if (!expires.isDouble() || seconds < 0 || seconds > 1e13) {
                *error = QStringLiteral("%1.\"expirationDate\" is not a time").arg(field);
                return std::nullopt;
            }
            cookie.expires = std::max<qint64>(1, qint64(seconds));
        }
        // A running total over all cookies so far, checked after each cookie is added.
        total += cookie.name.size() + cookie.value.size() + cookie.domain.size() + cookie.path.size();
        if (total > kMaxCookieBytes) {
            *error = QStringLiteral("%1 holds more than %2 bytes of cookies").arg(where).arg(kMaxCookieBytes);
            return std::nullopt;
        }
        cookies.append(std::move(cookie));
    }
    return cookies;
}

// Writes the members parseCookies reads, with SameSite in the browser's words. Lax is always
// written as "lax", and expirationDate only when expires is non-zero.
QByteArray cookiesJson(const QList<Cookie>& cookies)
{
    QJsonArray list;
    for (const Cookie& cookie : cookies) {
        QJsonObject object{{QStringLiteral("name"), QString::fromUtf8(cookie.name)},
                           {QStringLiteral("value"), QString::fromUtf8(cookie.value)},
                           {QStringLiteral("domain"), cookie.domain},
                           {QStringLiteral("hostOnly"), cookie.hostOnly},
                           {QStringLiteral("path"), cookie.path},
                           {QStringLiteral("secure"), cookie.secure},
                           {QStringLiteral("sameSite"), cookie.sameSite == SameSite::None     ? QStringLiteral("no_restriction")
                                                        : cookie.sameSite == SameSite::Strict ? QStringLiteral("strict")
                                                                                              : QStringLiteral("lax")}};
        if (cookie.expires != 0)
            object.insert(QStringLiteral("expirationDate"), double(cookie.expires));
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// Other members of the message are kept, and "browser" is rebuilt without "cookies". JSON that
// does not parse to an object gives an empty object here, so the result holds only an empty
// "browser".
QByteArray withoutCookies(const QByteArray& json)
{
    QJsonObject message = QJsonDocument::fromJson(json).object();
    QJsonObject browser = message.value(QLatin1String("browser")).toObject();
    browser.remove(QLatin1String("cookies"));
    message.insert(QLatin1String("browser"), browser);
    return QJsonDocument(message).toJson(QJsonDocument::Compact);
}

// Checks run in this order: JSON, browser and page objects, url, frameId, the page's own url,
// title, baseHref, movies, cookies. The first failure is the error returned.
PageParse parseCapturedPage(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("the message is not JSON: %1 at byte %2")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!document.isObject())
        return fail(QStringLiteral("the message is not a JSON object"));
    const QJsonObject message = document.object();

    QString error;
    const std::optional<QJsonObject> browser =
        objectMember(message, "browser", "what the browser says of the page", error);
    if (!browser)
        return fail(error);
    const std::optional<QJsonObject> pagePart = objectMember(message, "page", "what the page says of itself", error);
    if (!pagePart)
        return fail(error);

    CapturedPage page;
    const std::optional<QString> url = stringMember(*browser, "browser", "url", true, error);
    if (!url)
        return fail(error);
    // The address must be valid and absolute in strict mode, with scheme http, https or file,
    // compared in lower case. Only http and https must name a host.
    const QUrl address(*url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.isRelative()
        || (scheme != u"http" && scheme != u"https" && scheme != u"file"))
        return fail(QStringLiteral("\"browser\".\"url\" is not an http, https or file address"));
    if ((scheme == u"http" || scheme == u"https") && address.host().isEmpty())
        return fail(QStringLiteral("\"browser\".\"url\" names no server"));
    page.url = *url;

    const QJsonValue frameId = browser->value(QLatin1String("frameId"));
    if (!frameId.isUndefined()) {
        // frameId is optional. It must be a whole JSON number from 0 to the largest int; for
        // example, 3.5 fails because qint64(3.5) is 3.
        const double number = frameId.toDouble(-1);
        if (!frameId.isDouble() || number < 0 || number > 2147483647.0 || number != double(qint64(number)))
            return fail(QStringLiteral("\"browser\".\"frameId\" is not a frame's number"));
        page.frameId = int(number);
    }

    // The page's world may say anything; it must at least not claim to be
    // another document than the one the browser shows.
    const std::optional<QString> claimed = stringMember(*pagePart, "page", "url", true, error);
    if (!claimed)
        return fail(error);
    // The two addresses must be the same string exactly; no normalising is done.
    if (*claimed != *url)
        return fail(QStringLiteral("the page gives its address as \"%1\", not the \"%2\" the browser shows")
                        .arg(quoted(*claimed), quoted(*url)));

    const std::optional<QString> title = stringMember(*pagePart, "page", "title", true, error);
    if (!title)
        return fail(error);
    // A long title is cut to kMaxPageTitle, not rejected.
    page.title = title->left(kMaxPageTitle);

    // Optional: a missing baseHref is stored as an empty string.
    const std::optional<QString> baseHref = stringMember(*pagePart, "page", "baseHref", false, error);
    if (!baseHref)
        return fail(error);
    page.baseHref = *baseHref;

    const QJsonValue movies = pagePart->value(QLatin1String("movies"));
    if (movies.isUndefined())
        return fail(QStringLiteral("the message has no \"page\".\"movies\""));
    if (!movies.isArray())
        return fail(QStringLiteral("\"page\".\"movies\" is not an array"));
    const QJsonArray list = movies.toArray();
    page.movies.reserve(list.size());
    // Every movie must be a string that starts like OBJECT or EMBED markup; one bad entry fails
    // the whole message.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue movie = list.at(i);
        if (!movie.isString())
            return fail(QStringLiteral("\"page\".\"movies\"[%1] is not a string").arg(i));
        if (!isMovieMarkup(movie.toString()))
            return fail(QStringLiteral("\"page\".\"movies\"[%1] is not the markup of an OBJECT or EMBED element").arg(i));
        page.movies.append(movie.toString());
    }

    // Cookies are optional; without them page.cookies stays empty.
    const QJsonValue cookies = browser->value(QLatin1String("cookies"));
    if (!cookies.isUndefined()) {
        std::optional<QList<Cookie>> list = parseCookies(cookies, QStringLiteral("\"browser\".\"cookies\""), &error);
        if (!list)
            return fail(error);
        page.cookies = std::move(*list);
    }

    PageParse result;
    result.page = std::move(page);
    return result;
}

// The head declares UTF-8, which matches the bytes returned. A base element is written, with its
// address escaped, only when baseHref is non-empty. Each movie's markup is inserted as it is, one
// per line.
QByteArray documentMarkup(const CapturedPage& page)
{
    QString markup = QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">");
    if (!page.baseHref.isEmpty())
        markup += QStringLiteral("<base href=\"%1\">").arg(attributeText(page.baseHref));
    markup += QStringLiteral("</head><body>\n");
    for (const QString& movie : page.movies) {
        markup += movie;
        markup += u'\n';
    }
    markup += QStringLiteral("</body></html>\n");
    return markup.toUtf8();
}

} // namespace zv
