#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtGlobal>
#include <chrono>
#include <future>

namespace zv::test {

// Runs a blocking call on a thread of its own while this thread keeps
// processing events, so that a server living here can answer it. A call that
// outlives its limit ends the test at once with a message: waiting for it
// would hang the test until ctest kills it, with nothing said.
template <typename F>
auto runAside(F&& work, int limitMs = 30000)
{
    auto future = std::async(std::launch::async, std::forward<F>(work));
    const QDeadlineTimer deadline(limitMs);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        qFatal("runAside: the call did not return within %d ms", limitMs);
    return future.get();
}

} // namespace zv::test
