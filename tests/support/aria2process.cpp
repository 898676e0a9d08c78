/*
 * Runs a private aria2c for a test. The constructor reserves a free local port, start() launches
 * aria2c with RPC on that port and polls until the port answers, and stop() or the destructor ends
 * it. aria2c is also given this program's PID, so it ends no later than the test does.
 */
#include "support/aria2process.h"
#include "support/localports.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

namespace zv::test {

Aria2Process::Aria2Process(const QString& secret) : m_secret(secret), m_port(freeLocalPort()) {}

Aria2Process::~Aria2Process()
{
    // A graceful stop comes first, and kill is used only when terminate has not ended it within
    // stop()'s ten seconds.
    if (m_process.state() != QProcess::NotRunning && !stop())
        m_process.kill();
}

bool Aria2Process::installed()
{
    return !QStandardPaths::findExecutable(QStringLiteral("aria2c")).isEmpty();
}

bool Aria2Process::start()
{
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("aria2c"),
                    {QStringLiteral("--enable-rpc"), QStringLiteral("--rpc-listen-port=%1").arg(m_port),
                     QStringLiteral("--rpc-secret=") + m_secret, QStringLiteral("--quiet=true"),
                     QStringLiteral("--stop-with-process=%1").arg(QCoreApplication::applicationPid())});
    if (!m_process.waitForStarted(5000))
        return false;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // Readiness means the RPC port accepts connections, checked every 50 ms. A process that
        // has already exited fails at once instead of waiting out the deadline.
        if (localPortAnswers(m_port))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

bool Aria2Process::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    return m_process.waitForFinished(10000);
}

QString Aria2Process::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/jsonrpc").arg(m_port);
}

} // namespace zv::test
