/*
 * Runs one DDE service on a private, uniquely named bus connection and exports a DdeBusObject at
 * "/" that forwards each Connect and Request to its server. start() must succeed before any call
 * arrives, and stop() undoes its steps in reverse order. Each Request is answered through a
 * delayed reply that the handler's Reply callback sends, possibly after the bus call itself has
 * returned.
 */
#include "platform/dde/ddeserver.h"
#include "platform/dde/ddebus.h"
#include <QAtomicInteger>
#include <QPointer>
#include <memory>

namespace zv {

namespace {
QString nextConnectionName()
{
    // The atomic counter gives each server in the process its own connection name
    // (zv-dde-server-1, -2, …), so every server can own a different bus name.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("zv-dde-server-%1").arg(++counter);
}
} // namespace

DdeServer::DdeServer(const QString& service, const QStringList& topics, QObject* parent)
    : QObject(parent), m_service(service), m_topics(topics)
{
}

DdeServer::~DdeServer()
{
    stop();
}

void DdeServer::setHandler(Handler handler)
{
    if (!handler) {
        m_handler = nullptr;
        return;
    }
    // A synchronous handler is wrapped in the asynchronous form, so handleRequest has only one
    // path and replies at once. A null handler leaves m_handler empty, so every request fails.
    m_handler = [handler = std::move(handler)](const QString& topic, const QString& item, Reply reply) {
        reply(handler(topic, item));
    };
}

void DdeServer::setAsyncHandler(AsyncHandler handler)
{
    m_handler = std::move(handler);
}

bool DdeServer::servesTopic(const QString& topic) const
{
    return m_topics.contains(topic, Qt::CaseInsensitive);
}

bool DdeServer::start(const QString& busAddress)
{
    // Stopping first lets start() be called again: the old name, object and connection are
    // released before new ones are made.
    stop();
    const auto name = ddebus::busName(m_service);
    if (!name) {
        m_error = QStringLiteral("\"%1\" cannot be a DDE service name").arg(m_service);
        return false;
    }
    m_connectionName = nextConnectionName();
    m_connection = busAddress.isEmpty()
                       ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName)
                       : QDBusConnection::connectToBus(busAddress, m_connectionName);
    // stop() on each failure closes the named connection opened above, so a failed start leaves
    // nothing registered.
    if (!m_connection->isConnected()) {
        m_error = QStringLiteral("no session bus: %1").arg(m_connection->lastError().message());
        stop();
        return false;
    }
    m_busObject = new DdeBusObject(this);
    if (!m_connection->registerObject(QString::fromLatin1(ddebus::objectPath), m_busObject,
                                      QDBusConnection::ExportAllSlots)) {
        m_error = QStringLiteral("cannot register the DDE object");
        stop();
        return false;
    }
    // The name is taken last, so a client never finds the name before the object at "/" exists.
    if (!m_connection->registerService(*name)) {
        m_error = QStringLiteral("the bus name %1 is taken: %2").arg(*name, m_connection->lastError().message());
        stop();
        return false;
    }
    m_running = true;
    m_error.clear();
    return true;
}

void DdeServer::stop()
{
    // The service is unregistered only when running, because only a successful start() took the
    // name. The optional is reset before disconnectFromBus closes the connection by name.
    if (m_connection) {
        if (m_running) {
            if (const auto name = ddebus::busName(m_service))
                m_connection->unregisterService(*name);
        }
        m_connection->unregisterObject(QString::fromLatin1(ddebus::objectPath));
        m_connection.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    // The bus object is deleted only after it has been unregistered, so no call can reach a
    // deleted object.
    delete m_busObject;
    m_busObject = nullptr;
    m_running = false;
}

void DdeServer::handleRequest(const QString& topic, const QString& item, const QDBusMessage& message)
{
    if (!servesTopic(topic)) {
        m_connection->send(message.createErrorReply(QString::fromLatin1(ddebus::topicNotServedError),
                                                    QStringLiteral("topic not served: %1").arg(topic)));
        return;
    }
    emit requested(topic, item);
    if (!m_handler) {
        m_connection->send(message.createErrorReply(QString::fromLatin1(ddebus::requestFailedError),
                                                    QStringLiteral("the server has no handler")));
        return;
    }
    // The reply may come after this server is gone; then it goes nowhere.
    QPointer<DdeServer> self(this);
    // The reply drops itself if it was already sent, if the server is gone, or if the server was
    // restarted since (the connection name then differs), so a late answer never goes out on a
    // newer connection.
    const QString connectionName = m_connectionName;
    auto answered = std::make_shared<bool>(false);
    m_handler(topic, item, [self, connectionName, message, answered](std::optional<QString> data) {
        if (*answered || !self || !self->m_connection || self->m_connectionName != connectionName)
            return;
        *answered = true;
        if (data)
            self->m_connection->send(message.createReply(*data));
        else
            self->m_connection->send(message.createErrorReply(
                QString::fromLatin1(ddebus::requestFailedError), QStringLiteral("the request failed")));
    });
}

DdeBusObject::DdeBusObject(DdeServer* server) : m_server(server) {}

bool DdeBusObject::Connect(const QString& topic)
{
    // connected is emitted only for a topic this server serves; for any other topic the caller
    // gets false and no signal.
    const bool served = m_server->servesTopic(topic);
    if (served)
        emit m_server->connected(topic);
    return served;
}

QString DdeBusObject::Request(const QString& topic, const QString& item, const QDBusMessage& message)
{
    // With a delayed reply the empty string returned here is not sent. The answer or error comes
    // from handleRequest, now or later.
    message.setDelayedReply(true);
    m_server->handleRequest(topic, item, message);
    return QString();
}

} // namespace zv
