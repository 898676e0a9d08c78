#pragma once
#include <QProcess>
#include <QString>

namespace zv::test {

// An aria2c of the test's own: RPC on 127.0.0.1 at a free port with the
// given secret, quiet, and ending with the test program at the latest.
class Aria2Process {
public:
    explicit Aria2Process(const QString& secret);
    ~Aria2Process(); // ends it if it still runs
    Aria2Process(const Aria2Process&) = delete;
    Aria2Process& operator=(const Aria2Process&) = delete;

    // Whether aria2c is on the PATH (Debian package aria2).
    static bool installed();

    // Starts it; true once its RPC port answers (within ten seconds).
    bool start();
    // Ends it; true once it has ended (or when it was not running).
    bool stop();

    quint16 port() const { return m_port; }
    QString url() const; // its JSON-RPC address

private:
    QString m_secret;
    quint16 m_port;
    QProcess m_process;
};

} // namespace zv::test
