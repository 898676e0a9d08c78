#pragma once
#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>

namespace zv {

class DdeBusObject;

// A DDE server for one service over D-Bus: owns org.zorvane.dde.SERVICE and
// answers Connect for its topics (compared without regard to case, as DDE
// does) and Request through a handler. Each server has a bus connection of
// its own, so one process can serve several services.
class DdeServer : public QObject {
    Q_OBJECT
public:
    // The answer to one request: the data, or std::nullopt to fail it. Call
    // it once, now or later; a request never answered fails at the client's
    // time-out.
    using Reply = std::function<void(std::optional<QString>)>;
    using Handler = std::function<std::optional<QString>(const QString& topic, const QString& item)>;
    using AsyncHandler = std::function<void(const QString& topic, const QString& item, Reply reply)>;

    DdeServer(const QString& service, const QStringList& topics, QObject* parent = nullptr);
    ~DdeServer() override;

    // Answers each request at once. Without a handler every request fails.
    void setHandler(Handler handler);
    // Answers when the handler calls its reply (for work that takes a while).
    void setAsyncHandler(AsyncHandler handler);

    // Connects to the session bus (or the bus at address, when given) and
    // takes the service's bus name. False when the service is not a valid
    // name, there is no bus, or another program owns the name.
    bool start(const QString& busAddress = QString());
    void stop();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    QString service() const { return m_service; }
    bool servesTopic(const QString& topic) const;

signals:
    void connected(const QString& topic);
    // Emitted for every request on a served topic, before the handler runs.
    void requested(const QString& topic, const QString& item);

private:
    friend class DdeBusObject;
    void handleRequest(const QString& topic, const QString& item, const QDBusMessage& message);

    QString m_service;
    QStringList m_topics;
    AsyncHandler m_handler;
    QString m_connectionName;
    std::optional<QDBusConnection> m_connection;
    DdeBusObject* m_busObject = nullptr;
    bool m_running = false;
    QString m_error;
};

// The bus face of a server: interface org.zorvane.Dde.
class DdeBusObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.zorvane.Dde")
public:
    explicit DdeBusObject(DdeServer* server);

public slots:
    bool Connect(const QString& topic);
    QString Request(const QString& topic, const QString& item, const QDBusMessage& message);

private:
    DdeServer* m_server;
};

} // namespace zv
