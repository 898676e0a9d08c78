#pragma once
#include <QString>
#include <memory>
#include <thread>

namespace httplib { class Server; }

namespace zv::test {

// A real HTTP server on 127.0.0.1 and a free port, running in its own thread
// from construction to destruction. Add routes on server() before start().
class TestHttpServer {
public:
    TestHttpServer();
    ~TestHttpServer();
    httplib::Server& server() { return *m_server; }
    // Binds to a free port and starts serving; false when it could not bind.
    bool start();
    int port() const { return m_port; }
    QString url(const QString& path) const; // "http://127.0.0.1:PORT" + path

private:
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = -1;
};

} // namespace zv::test
