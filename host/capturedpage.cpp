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

std::optional<QString> stringMember(const QJsonObject& message, const char* name, bool required, QString& error)
{
    const QJsonValue value = message.value(QLatin1String(name));
    if (value.isUndefined()) {
        if (required)
            error = QStringLiteral("the message has no \"%1\"").arg(QLatin1String(name));
        else
            return QString();
        return std::nullopt;
    }
    if (!value.isString()) {
        error = QStringLiteral("\"%1\" is not a string").arg(QLatin1String(name));
        return std::nullopt;
    }
    return value.toString();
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
    CapturedPage page;
    const std::optional<QString> url = stringMember(message, "url", true, error);
    if (!url)
        return fail(error);
    const QUrl address(*url, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.isRelative()
        || (scheme != u"http" && scheme != u"https" && scheme != u"file"))
        return fail(QStringLiteral("\"url\" is not an http, https or file address"));
    if ((scheme == u"http" || scheme == u"https") && address.host().isEmpty())
        return fail(QStringLiteral("\"url\" names no server"));
    page.url = *url;

    const std::optional<QString> title = stringMember(message, "title", true, error);
    if (!title)
        return fail(error);
    page.title = *title;

    const std::optional<QString> baseHref = stringMember(message, "baseHref", false, error);
    if (!baseHref)
        return fail(error);
    page.baseHref = *baseHref;

    const QJsonValue movies = message.value(QLatin1String("movies"));
    if (movies.isUndefined())
        return fail(QStringLiteral("the message has no \"movies\""));
    if (!movies.isArray())
        return fail(QStringLiteral("\"movies\" is not an array"));
    const QJsonArray list = movies.toArray();
    page.movies.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonValue movie = list.at(i);
        if (!movie.isString())
            return fail(QStringLiteral("\"movies\"[%1] is not a string").arg(i));
        if (!isMovieMarkup(movie.toString()))
            return fail(QStringLiteral("\"movies\"[%1] is not the markup of an OBJECT or EMBED element").arg(i));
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
