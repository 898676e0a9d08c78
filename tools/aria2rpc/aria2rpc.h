#pragma once
#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace zv::aria2 {

// aria2's JSON-RPC interface over HTTP: on 127.0.0.1 at a port, or at any
// http(s) address ending in /jsonrpc, on this machine or another.
class Aria2Rpc : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        None,
        NotListening, // nothing listens at the address
        Unauthorized, // aria2 refused the secret
        Error,        // an error answer, a time-out, or an answer that is not JSON-RPC
    };
    struct Outcome {
        std::optional<QJsonValue> result;
        Failure failure = Failure::None;
        QString error;
    };
    using Callback = std::function<void(const Outcome&)>;

    Aria2Rpc(quint16 port, const QString& secret, QObject* parent = nullptr);
    Aria2Rpc(const QUrl& endpoint, const QString& secret, QObject* parent = nullptr);

    // http://127.0.0.1:PORT/jsonrpc
    static QUrl localEndpoint(quint16 port);
    // Whether url can be an endpoint: http or https with a host.
    static bool isEndpoint(const QUrl& url);

    QUrl endpoint() const { return m_endpoint; }
    void setSecret(const QString& secret) { m_secret = secret; }

    // An answer longer than this is given up as an error. aria2's answers to
    // the calls made here are a few KiB.
    static constexpr qint64 defaultMaxAnswerBytes = 4 * 1024 * 1024;
    void setMaxAnswerBytes(qint64 bytes) { m_maxAnswerBytes = bytes; }

    // Calls a method; done runs once, from the event loop. The secret goes
    // first in the parameters as "token:SECRET". The answer must be whole
    // within timeoutMs and at most the answer limit long; a redirect is an
    // error, and not followed.
    void call(const QString& method, const QJsonArray& params, Callback done, int timeoutMs = 10000);
    // The same, waiting in a local event loop.
    Outcome callAndWait(const QString& method, const QJsonArray& params, int timeoutMs = 10000);

private:
    QNetworkAccessManager m_network;
    QUrl m_endpoint;
    QString m_secret;
    quint64 m_nextId = 1;
    qint64 m_maxAnswerBytes = defaultMaxAnswerBytes;
};

// Whether aria2 may be handed address: http, https, ftp and sftp only. A
// file: address would have aria2 copy a file of the machine it runs on.
bool isNetworkAddress(const QString& address);

} // namespace zv::aria2
