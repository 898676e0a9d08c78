#include "capturedpage.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace zv {

namespace {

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
    QString shown;
    for (const QChar c : text.left(200))
        shown += c.category() == QChar::Other_Control ? QChar(u'?') : c;
    if (text.size() > 200)
        shown += QStringLiteral("...");
    return shown;
}

bool isMovieMarkup(const QString& markup)
{
    return markup.startsWith(QLatin1String("<object"), Qt::CaseInsensitive)
        || markup.startsWith(QLatin1String("<embed"), Qt::CaseInsensitive);
}

QString attributeText(QString text)
{
    text.replace(u'&', QLatin1String("&amp;"));
    text.replace(u'"', QLatin1String("&quot;"));
    text.replace(u'<', QLatin1String("&lt;"));
    text.replace(u'>', QLatin1String("&gt;"));
    return text;
}

} // namespace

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
    if (*claimed != *url)
        return fail(QStringLiteral("the page gives its address as \"%1\", not the \"%2\" the browser shows")
                        .arg(quoted(*claimed), quoted(*url)));

    const std::optional<QString> title = stringMember(*pagePart, "page", "title", true, error);
    if (!title)
        return fail(error);
    page.title = title->left(kMaxPageTitle);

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
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue movie = list.at(i);
        if (!movie.isString())
            return fail(QStringLiteral("\"page\".\"movies\"[%1] is not a string").arg(i));
        if (!isMovieMarkup(movie.toString()))
            return fail(QStringLiteral("\"page\".\"movies\"[%1] is not the markup of an OBJECT or EMBED element").arg(i));
        page.movies.append(movie.toString());
    }

    PageParse result;
    result.page = std::move(page);
    return result;
}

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
