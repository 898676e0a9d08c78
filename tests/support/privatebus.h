#pragma once
#include <QString>
#include <sys/types.h>

namespace zv::test {

// A D-Bus session daemon of the test program's own, so that tests running
// side by side never see each other's windows or DDE servers. Create it
// first thing in main, before anything touches the session bus: it points
// DBUS_SESSION_BUS_ADDRESS at the new daemon, and child processes inherit
// that. The daemon is stopped when the object goes, and dies with the test
// program should it crash.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    QString errorString() const { return m_error; }

private:
    pid_t m_pid = -1;
    QString m_address;
    QString m_error;
};

} // namespace zv::test
