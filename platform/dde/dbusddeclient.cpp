/*
 * Talks to a DDE-style server over D-Bus. connect turns a service name into a bus name and asks
 * its Connect method whether the topic is served; if so, it keeps the bus name and topic for
 * request, which calls Request with topic and item. Calls block for at most the timeout. Failures
 * leave their reason in m_lastError. disconnect only forgets the conversation and makes no bus
 * call.
 */
#include "platform/dde/dbusddeclient.h"
#include "platform/dde/ddebus.h"
#include <QDBusMessage>

namespace zv {

DbusDdeClient::DbusDdeClient(int timeoutMs)
    : DbusDdeClient(QDBusConnection::sessionBus(), timeoutMs)
{
}

DbusDdeClient::DbusDdeClient(const QDBusConnection& connection, int timeoutMs)
    : m_connection(connection), m_timeoutMs(timeoutMs)
{
}

bool DbusDdeClient::connect(const QString& service, const QString& topic)
{
    // Cleared first, so a failed connect leaves no conversation, and request then reports none
    // open.
    disconnect();
    const auto name = ddebus::busName(service);
    if (!name) {
        m_lastError = QStringLiteral("not a DDE service name: %1").arg(service);
        return false;
    }
    if (!m_connection.isConnected()) {
        m_lastError = QStringLiteral("no session bus");
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(*name, QString::fromLatin1(ddebus::objectPath),
                                                       QString::fromLatin1(ddebus::interfaceName),
                                                       QStringLiteral("Connect"));
    // The bus does not start a service that is not running; the call fails instead.
    call.setAutoStartService(false);
    call << topic;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_lastError = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return false;
    }
    // Connect answers with a boolean; a missing or false answer means the topic is refused.
    if (reply.arguments().isEmpty() || !reply.arguments().first().toBool()) {
        m_lastError = QStringLiteral("%1 does not serve the topic %2").arg(service, topic);
        return false;
    }
    m_busName = *name;
    m_topic = topic;
    return true;
}

std::optional<QString> DbusDdeClient::request(const QString& item)
{
    if (m_busName.isEmpty()) {
        m_lastError = QStringLiteral("no conversation open");
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_busName, QString::fromLatin1(ddebus::objectPath),
                                                       QString::fromLatin1(ddebus::interfaceName),
                                                       QStringLiteral("Request"));
    call.setAutoStartService(false);
    call << m_topic << item;
    const QDBusMessage reply = m_connection.call(call, QDBus::Block, m_timeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        m_lastError = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        return std::nullopt;
    }
    // A reply with no arguments gives an empty string, kept apart from the nullopt of a failed
    // call.
    if (reply.arguments().isEmpty())
        return QString();
    return reply.arguments().first().toString();
}

void DbusDdeClient::disconnect()
{
    m_busName.clear();
    m_topic.clear();
}

} // namespace zv
