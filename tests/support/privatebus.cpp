/*
 * Starts a private dbus-daemon in a forked child and reads the address it prints through a pipe,
 * then exports that address for this process and its children. The destructor ends the child and
 * reaps it.
 */
#include "support/privatebus.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zv::test {

PrivateBus::PrivateBus()
{
    int fds[2];
    if (pipe(fds) != 0) {
        m_error = QStringLiteral("pipe failed");
        return;
    }
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) {
        m_error = QStringLiteral("fork failed");
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (m_pid == 0) {
        // The daemon ends with the test program, even when it crashes.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, the death signal would never come, so the
        // child quits at once.
        if (getppid() != parent)
            _exit(1);
        // --print-address=1 writes to fd 1, which is now the pipe.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string line;
    char c = 0;
    // Reads up to the first newline. End of input with nothing read, as when exec fails, leaves
    // line empty.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        line.push_back(c);
    close(fds[0]);
    if (line.empty()) {
        m_error = QStringLiteral("dbus-daemon did not start");
        return;
    }
    m_address = QString::fromStdString(line);
    setenv("DBUS_SESSION_BUS_ADDRESS", line.c_str(), 1);
}

PrivateBus::~PrivateBus()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
}

} // namespace zv::test
