#pragma once
#include "zorvane/platform/dde.h"
#include <QDBusConnection>

namespace zv {

// A DDE client conversation over the session bus. Every call has a time-out,
// so a server that hangs never holds the client.
class DbusDdeClient : public DdeClient {
public:
    static constexpr int defaultTimeoutMs = 5000;

    explicit DbusDdeClient(int timeoutMs = defaultTimeoutMs);
    explicit DbusDdeClient(const QDBusConnection& connection, int timeoutMs = defaultTimeoutMs);

    // False when the service's bus name has no owner, Connect says false, or
    // the call fails or times out. Closes any conversation open before.
    bool connect(const QString& service, const QString& topic) override;
    // std::nullopt when no conversation is open, or on a D-Bus error or time-out.
    std::optional<QString> request(const QString& item) override;
    void disconnect() override;

    bool isConnected() const { return !m_busName.isEmpty(); }
    // What went wrong in the last failed call, for diagnostics.
    QString lastError() const { return m_lastError; }

private:
    QDBusConnection m_connection;
    int m_timeoutMs;
    QString m_busName;
    QString m_topic;
    QString m_lastError;
};

} // namespace zv
