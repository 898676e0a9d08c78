/*
 * Implements HostileAria2 with two local HTTP servers. m_server answers each JSON-RPC POST as the
 * chosen Answer says, while m_elsewhere is the origin the Redirect answer points to and records
 * every body that reaches it. Handlers and the test read the same method log and bodies, so both
 * are guarded by m_mutex and handed out as copies made under the lock. start() must succeed before
 * url() is given to a client.
 */
#include "hostilearia2.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <httplib.h>
#include <thread>

namespace zv::test {

namespace {

// Builds a compact JSON-RPC success reply that echoes the caller's id. QJsonObject sorts keys, so
// id 7 and result "OK" give {"id":7,"jsonrpc":"2.0","result":"OK"}.
std::string rpcAnswer(const QJsonValue& id, const QJsonValue& result)
{
    const QJsonObject object{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                             {QStringLiteral("id"), id},
                             {QStringLiteral("result"), result}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

HostileAria2::HostileAria2(Answer answer) : m_answer(answer)
{
    // Records the body first, then answers as getVersion would, whatever method was called.
    m_elsewhere.server().Post("/jsonrpc", [this](const httplib::Request& req, httplib::Response& res) {
        {
            const QMutexLocker lock(&m_mutex);
            m_bodiesElsewhere += QByteArray::fromStdString(req.body);
        }
        const QJsonObject call = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        res.set_content(rpcAnswer(call.value(QStringLiteral("id")), QJsonObject{{QStringLiteral("version"), QStringLiteral("1.36.0")}}),
                        "application/json");
    });

    m_server.server().Post("/jsonrpc", [this](const httplib::Request& req, httplib::Response& res) {
        const QJsonObject call = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        const QString method = call.value(QStringLiteral("method")).toString();
        const QJsonValue id = call.value(QStringLiteral("id"));
        {
            const QMutexLocker lock(&m_mutex);
            // Logged before any answer, in arrival order, even for answers that never finish.
            m_methods << method;
        }
        switch (m_answer) {
        case Answer::Endless:
            // Writes 64 KiB of spaces for as long as the sink takes them, and returns false once
            // writing stops.
            res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
                static const std::string chunk(65536, ' ');
                while (sink.is_writable() && sink.write(chunk.data(), chunk.size())) {
                }
                return false;
            });
            return;
        case Answer::Oversized:
            // Declares a Content-Length of 64 MiB and fills it with spaces, at most 64 KiB per
            // call, ignoring the offset.
            res.set_content_provider(64 * 1024 * 1024, "application/json",
                                     [](size_t offset, size_t length, httplib::DataSink& sink) {
                                         const std::string chunk(std::min<size_t>(length, 65536), ' ');
                                         Q_UNUSED(offset);
                                         return sink.write(chunk.data(), chunk.size());
                                     });
            return;
        case Answer::Drip:
            res.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                // Sends one byte every 100 ms, "{" first and spaces after, so the body never ends
                // and never becomes complete JSON.
                return sink.write(offset == 0 ? "{" : " ", 1);
            });
            return;
        case Answer::Redirect:
            // 307 keeps method and body, so a client that follows it sends the same call to
            // m_elsewhere.
            res.status = 307;
            res.set_header("Location", m_elsewhere.url(QStringLiteral("/jsonrpc")).toStdString());
            return;
        case Answer::NotJson:
            res.set_content("<html>a router's login page</html>", "text/html");
            return;
        case Answer::ActiveForever:
        case Answer::WaitingForever:
        case Answer::ControlNames:
            // These three answer like aria2 and differ only in the results chosen below.
            break;
        }
        // Methods not named below get "OK".
        QJsonValue result = QStringLiteral("OK");
        if (method == u"aria2.getVersion") {
            result = QJsonObject{{QStringLiteral("version"), QStringLiteral("1.36.0")}};
        } else if (method == u"aria2.addUri") {
            // Any answer other than ControlNames gets a fixed, plain gid.
            result = m_answer == Answer::ControlNames ? controlGid() : QStringLiteral("2089b05ecca3d829");
        } else if (method == u"aria2.tellStatus") {
            // The lengths are strings, as aria2 sends them.
            if (m_answer == Answer::ControlNames)
                result = QJsonObject{{QStringLiteral("status"), QStringLiteral("complete")},
                                     {QStringLiteral("completedLength"), QStringLiteral("10")},
                                     {QStringLiteral("files"), QJsonArray{QJsonObject{{QStringLiteral("path"), controlPath()}}}}};
            else
                result = QJsonObject{{QStringLiteral("status"), m_answer == Answer::ActiveForever ? QStringLiteral("active")
                                                                                                  : QStringLiteral("waiting")},
                                     {QStringLiteral("completedLength"), QStringLiteral("0")}};
        }
        res.set_content(rpcAnswer(id, result), "application/json");
    });
}

bool HostileAria2::start()
{
    // The redirect target starts first; && skips m_server when m_elsewhere fails, and false comes
    // back if either fails.
    return m_elsewhere.start() && m_server.start();
}

QByteArray HostileAria2::bodiesElsewhere() const
{
    const QMutexLocker lock(&m_mutex);
    return m_bodiesElsewhere;
}

// Returns a copy made under the lock, so the test can read it while handlers still run.
QStringList HostileAria2::methods() const
{
    const QMutexLocker lock(&m_mutex);
    return m_methods;
}

} // namespace zv::test
