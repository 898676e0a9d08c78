#include "support/localports.h"
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace zv::test {

quint16 freeLocalPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool localPortAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(500);
}

} // namespace zv::test
