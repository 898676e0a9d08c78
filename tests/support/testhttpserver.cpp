/*
 * Binds an httplib server to a free loopback port and serves it on a thread of its own until
 * destruction.
 */
#include "support/testhttpserver.h"
#include <httplib.h>

namespace zv::test {

TestHttpServer::TestHttpServer() : m_server(std::make_unique<httplib::Server>()) {}

TestHttpServer::~TestHttpServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool TestHttpServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // Spins until the thread is listening, so requests made right after start() are served.
    while (!m_server->is_running())
        std::this_thread::yield();
    return true;
}

QString TestHttpServer::url(const QString& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
}

} // namespace zv::test
