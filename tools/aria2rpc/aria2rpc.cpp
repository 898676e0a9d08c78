/*
 * Sends JSON-RPC 2.0 calls to aria2 over HTTP and turns each reply into an Outcome handed to a
 * callback. call posts the request, then attaches three handlers to the reply. readyRead gathers
 * data up to the answer limit, a single-shot timer bounds the whole answer, and finished sorts the
 * result in a fixed order: given up, too long, not listening, redirect, not JSON, error object,
 * result. The handlers share one Reading, so whichever runs first sets the state the others see.
 * callAndWait runs call inside a local event loop.
 */
#include "tools/aria2rpc/aria2rpc.h"
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "zorvane/common/boundedread.h"

namespace zv::aria2 {

// Delegates to the URL constructor, so the no-proxy setting applies to a local port too.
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
    // An ftp address fails on the scheme, and "http:/jsonrpc" fails because its host is empty.
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isNetworkAddress(const QString& address)
{
    // The address is trimmed first, so leading spaces do not hide the scheme; an address with no
    // scheme has an empty one and is refused.
    const QString scheme = QUrl(address.trimmed()).scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"ftp" || scheme == u"sftp";
}

void Aria2Rpc::call(const QString& method, const QJsonArray& params, Callback done, int timeoutMs)
{
    QJsonArray withToken;
    // The token is added only when a secret is set; with an empty secret, params go out unchanged.
    if (!m_secret.isEmpty())
        withToken.append(QStringLiteral("token:") + m_secret);
    for (const QJsonValue& p : params)
        withToken.append(p);
    // Each call gets the next number as its id, sent as a string; the answer's id is not compared
    // with it.
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), QString::number(m_nextId++)},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), withToken}};

    QNetworkRequest request(m_endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // This only catches a stall between bytes; the deadline timer below caps the total time.
    request.setTransferTimeout(timeoutMs);
    // The secret is for the address given: a redirect is reported, never
    // followed (the body with the secret would go wherever it points).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));

    // The answer is read as it comes, up to maxAnswerBytes, and must be whole
    // within timeoutMs (the transfer time-out alone lets a server that sends
    // a byte now and then go on for ever).
    struct Reading {
        QByteArray data;
        QString cutShort; // why the answer was given up; empty while it is read
    };
    // Held by shared pointer so the buffer and the reason outlive call's return and are common to
    // all three lambdas.
    auto reading = std::make_shared<Reading>();
    const qint64 maxBytes = m_maxAnswerBytes;
    auto giveUp = [reply, reading](const QString& why) {
        // Only the first reason is kept; a timer firing after the size limit already gave up must
        // not overwrite it or abort again.
        if (!reading->cutShort.isEmpty())
            return;
        reading->cutShort = why;
        reply->abort();
    };
    connect(reply, &QNetworkReply::readyRead, reply, [reply, reading, maxBytes, giveUp] {
        if (!appendAvailable(*reply, reading->data, maxBytes))
            giveUp(QStringLiteral("the answer is longer than %1 bytes").arg(maxBytes));
    });
    // Parented to the reply, so it is deleted with it and cannot fire afterwards.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, reply, [giveUp, timeoutMs] {
        giveUp(QStringLiteral("no whole answer within %1 s").arg(double(timeoutMs) / 1000.0));
    });
    deadline->start(timeoutMs);

    // With this as context, done does not run once the Aria2Rpc is destroyed.
    connect(reply, &QNetworkReply::finished, this, [reply, reading, maxBytes, done = std::move(done)] {
        reply->deleteLater();
        Outcome outcome;
        // Checked first, since abort() leaves a cancel error that would otherwise be reported in
        // place of the reason.
        if (!reading->cutShort.isEmpty()) {
            outcome.failure = Failure::Error;
            outcome.error = reading->cutShort;
            done(outcome);
            return;
        }
        // Takes whatever arrived after the last readyRead.
        if (!appendAvailable(*reply, reading->data, maxBytes)) {
            outcome.failure = Failure::Error;
            outcome.error = QStringLiteral("the answer is longer than %1 bytes").arg(maxBytes);
            done(outcome);
            return;
        }
        const QByteArray data = reading->data;
        // Only these two errors mean nothing listens; others fall through, so an HTTP error status
        // carrying a JSON-RPC error body is still read as one.
        if (reply->error() == QNetworkReply::ConnectionRefusedError
            || reply->error() == QNetworkReply::HostNotFoundError) {
            outcome.failure = Failure::NotListening;
            outcome.error = reply->errorString();
            done(outcome);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            outcome.failure = Failure::Error;
            outcome.error = QStringLiteral("the address answered with a redirect (HTTP %1%2), not followed: "
                                           "give aria2's own address")
                                .arg(status)
                                .arg(target.isEmpty() ? QString()
                                                      : QStringLiteral(" to ") + target.toDisplayString(QUrl::RemoveUserInfo));
            done(outcome);
            return;
        }
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            outcome.failure = Failure::Error;
            // When a network error occurred, its text says more than the parse failure.
            outcome.error = reply->error() != QNetworkReply::NoError ? reply->errorString()
                                                                     : QStringLiteral("not a JSON-RPC answer");
            done(outcome);
            return;
        }
        const QJsonObject answer = doc.object();
        if (answer.contains(QStringLiteral("error"))) {
            const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
            outcome.error = error.value(QStringLiteral("message")).toString();
            // Only the exact message "Unauthorized" maps to Failure::Unauthorized.
            outcome.failure = outcome.error == QLatin1String("Unauthorized") ? Failure::Unauthorized : Failure::Error;
            done(outcome);
            return;
        }
        // An answer with no result key still sets result, to an undefined QJsonValue, not nullopt.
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
    // If done has already run, its quit() came before exec() and would not end it, so exec is
    // skipped.
    if (!*finished)
        loop.exec();
    return *outcome;
}

} // namespace zv::aria2
