#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

namespace zv {

struct DetachedAnswer {
    bool ok = false;
    QByteArray data; // what the detached process wrote before closing its end
    QString error;
};

// Runs body in a grandchild of this process that the caller's browser cannot
// end with it: double-forked, in a session and process group of its own, its
// standard streams on /dev/null. body gets the write end of a pipe; this
// process waits until body has written its answer and closed that end (or
// ended), for at most timeoutMs, and returns the answer. The grandchild goes
// on running after that. Call it before any thread is started.
DetachedAnswer runDetached(const std::function<int(int& answerFd)>& body, int timeoutMs);

// Writes all of data to fd and closes it; a reader that went away is ignored.
void sendAnswer(int& answerFd, const QByteArray& data);

} // namespace zv
