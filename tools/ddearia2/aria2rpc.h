#pragma once
#include <QJsonArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <functional>
#include <optional>

namespace zv::aria2 {

// aria2's JSON-RPC interface over HTTP on 127.0.0.1.
class Aria2Rpc : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        None,
        NotListening, // nothing listens on the port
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

    quint16 port() const { return m_port; }
    void setSecret(const QString& secret) { m_secret = secret; }

    // Calls a method; done runs once, from the event loop. The secret goes
    // first in the parameters as "token:SECRET".
    void call(const QString& method, const QJsonArray& params, Callback done, int timeoutMs = 10000);
    // The same, waiting in a local event loop.
    Outcome callAndWait(const QString& method, const QJsonArray& params, int timeoutMs = 10000);

private:
    QNetworkAccessManager m_network;
    quint16 m_port;
    QString m_secret;
    quint64 m_nextId = 1;
};

} // namespace zv::aria2
