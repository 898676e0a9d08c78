#pragma once
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <future>

namespace zv::test {

// Runs a blocking call on a thread of its own while this thread keeps
// processing events, so that a server living here can answer it.
template <typename F>
auto runAside(F&& work, int limitMs = 30000)
{
    auto future = std::async(std::launch::async, std::forward<F>(work));
    const QDeadlineTimer deadline(limitMs);
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.get();
}

} // namespace zv::test
