#include "aria2rpc/aria2rpc.h"
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <memory>

namespace zv::aria2 {

Aria2Rpc::Aria2Rpc(quint16 port, const QString& secret, QObject* parent)
    : Aria2Rpc(localEndpoint(port), secret, parent)
{
}

Aria2Rpc::Aria2Rpc(const QUrl& endpoint, const QString& secret, QObject* parent)
    : QObject(parent), m_endpoint(endpoint), m_secret(secret)
{
    // Never through a proxy: aria2 is on this machine or a download machine
    // of the same network, and the secret is not for a proxy to see.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

QUrl Aria2Rpc::localEndpoint(quint16 port)
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/jsonrpc").arg(port));
}

bool Aria2Rpc::isEndpoint(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isNetworkAddress(const QString& address)
{
    const QString scheme = QUrl(address.trimmed()).scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"sftp";
}

void Aria2Rpc::call(const QString& method, const QJsonArray& params, Callback done, int timeoutMs)
{
    QJsonArray withToken;
    if (!m_secret.isEmpty())
        withToken.append(QStringLiteral("token:") + m_secret);
    for (const QJsonValue& p : params)
        withToken.append(p);
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), QString::number(m_nextId++)},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), withToken}};

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        Outcome outcome;
        const QByteArray data = reply->readAll();
        if (reply->error() == QNetworkReply::ConnectionRefusedError
            || reply->error() == QNetworkReply::HostNotFoundError) {
            outcome.failure = Failure::NotListening;
            outcome.error = reply->errorString();
            done(outcome);
            return;
        }
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            outcome.failure = Failure::Error;
            outcome.error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                     : QStringLiteral("not a JSON-RPC answer");
            done(outcome);
            return;
        }
        const QJsonObject answer = doc.object();
        if (answer.contains(QStringLiteral("error"))) {
            const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
            outcome.error = error.value(QStringLiteral("message")).toString();
            outcome.failure = outcome.error == QLatin1String("Unauthorized") ? Failure::Unauthorized : Failure::Error;
            done(outcome);
            return;
        }
        outcome.result = answer.value(QStringLiteral("result"));
        done(outcome);
    });
}

Aria2Rpc::Outcome Aria2Rpc::callAndWait(const QString& method, const QJsonArray& params, int timeoutMs)
{
    QEventLoop loop;
    auto outcome = std::make_shared<Outcome>();
    auto finished = std::make_shared<bool>(false);
    call(method, params, [&loop, outcome, finished](const Outcome& o) {
        *outcome = o;
        *finished = true;
        loop.quit();
    }, timeoutMs);
    if (!*finished)
        loop.exec();
    return *outcome;
}

} // namespace zv::aria2
