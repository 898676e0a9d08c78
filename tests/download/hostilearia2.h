#pragma once
#include "support/testhttpserver.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace zv::test {

// An aria2 JSON-RPC address on 127.0.0.1 that answers as a careless or hostile
// server would, for the clients of aria2's interface.
class HostileAria2 {
public:
    enum class Answer {
        Endless,        // a body without end (chunked)
        Oversized,      // a body of 64 MiB with its length
        Drip,           // a byte now and then, never the end
        Redirect,       // 307 to another origin (elsewhere())
        NotJson,        // a page of text
        ActiveForever,  // aria2 itself, but a movie stays "active" at 0 bytes
        WaitingForever, // ... stays "waiting" in the queue
        ControlNames,   // a movie completes under a path with ESC and a line break; a gid with ESC
    };

    explicit HostileAria2(Answer answer);
    bool start();
    QString url() const { return m_server.url(QStringLiteral("/jsonrpc")); }

    // What reached the other origin a redirect points at.
    QByteArray bodiesElsewhere() const;
    // The methods called here, in order.
    QStringList methods() const;

    static QString controlPath() { return QStringLiteral("/tmp/saved\x1b]0;owned\x07\nrm -rf ~.swf"); }
    static QString controlGid() { return QStringLiteral("2089b05e\x1b[2Jcca3d829"); }

private:
    Answer m_answer;
    TestHttpServer m_server;
    TestHttpServer m_elsewhere;
    mutable QMutex m_mutex;
    QByteArray m_bodiesElsewhere;
    QStringList m_methods;
};

} // namespace zv::test
