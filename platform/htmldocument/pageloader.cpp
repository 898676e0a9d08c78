#include "htmldocument/pageloader.h"
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

namespace zv {

namespace {

PageLoad failure(const QString& error)
{
    PageLoad load;
    load.error = error;
    return load;
}

PageLoad loadFile(const QString& path, const QString& location)
{
    const QFileInfo info(path);
    if (!info.exists())
        return failure(QStringLiteral("%1: no such file").arg(path));
    if (info.isDir())
        return failure(QStringLiteral("%1: is a directory").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    LoadedPage page;
    page.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    page.location = location;
    return {page, {}};
}

PageLoad loadHttp(const QString& address, const QUrl& url, int timeoutMs)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    PageLoad load;
    if (status.isValid() && status.toInt() >= 400) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        load.error = QStringLiteral("%1: HTTP %2%3").arg(address).arg(status.toInt()).arg(reason.isEmpty() ? QString() : u' ' + reason);
    } else if (reply->error() == QNetworkReply::OperationCanceledError) {
        load.error = QStringLiteral("%1: no answer within %2 s").arg(address).arg(timeoutMs / 1000.0);
    } else if (reply->error() != QNetworkReply::NoError) {
        load.error = QStringLiteral("%1: %2").arg(address, reply->errorString());
    } else {
        LoadedPage page;
        page.bytes = reply->readAll();
        page.contentType = QString::fromLatin1(reply->rawHeader("Content-Type"));
        page.location = reply->url() == url ? address : reply->url().toString(QUrl::FullyEncoded);
        load.page = page;
    }
    delete reply;
    return load;
}

} // namespace

PageLoad loadPage(const QString& page, int timeoutMs)
{
    if (page.isEmpty())
        return failure(QStringLiteral("no page given"));
    static const QRegularExpression schemePattern(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    const QRegularExpressionMatch scheme = schemePattern.match(page);
    if (!scheme.hasMatch()) {
        const QString absolute = QFileInfo(page).absoluteFilePath();
        return loadFile(page, QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded));
    }
    const QString name = scheme.captured(1).toLower();
    const QUrl url(page);
    if (name == u"file") {
        const QString host = url.host();
        if (!url.isValid() || !(host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0))
            return failure(QStringLiteral("%1: not a local file address").arg(page));
        return loadFile(url.toLocalFile(), page);
    }
    if (name == u"http" || name == u"https") {
        if (!url.isValid() || url.host().isEmpty())
            return failure(QStringLiteral("%1: not a valid address").arg(page));
        return loadHttp(page, url, timeoutMs);
    }
    return failure(QStringLiteral("%1: only http, https and file addresses can be read").arg(page));
}

} // namespace zv
