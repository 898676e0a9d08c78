#pragma once
#include "zorvane/platform/transfer.h"

#include <QObject>
#include <QPointer>
#include <chrono>
#include <memory>

class QEventLoop;
class QNetworkAccessManager;
class QNetworkReply;

namespace zv {

// The transfer control on QtNetwork. fetch() runs a local event loop until the
// resource has arrived, so the caller's timers and buttons keep working; the
// body goes into the sink as it arrives, so memory stays bounded whatever the
// size. http, https and file addresses are served.
//
// A fetch fails when the address cannot be used, the connection fails, the
// final answer is not a 2xx status, there are more than maxRedirects
// redirects, no data arrives for stallTimeout(), or the sink refuses a write.
// cancel() ends the fetch in progress with Status::Cancelled.
//
// The object may be destroyed while its fetch() waits (the window that owns it
// closed): the fetch then returns Cancelled and touches nothing of it.
class QtTransfer : public QObject, public Transfer {
    Q_OBJECT
public:
    static constexpr int maxRedirects = 10;
    static constexpr std::chrono::milliseconds defaultStallTimeout{60000};

    explicit QtTransfer(QObject* parent = nullptr);
    ~QtTransfer() override;

    FetchResult fetch(const QString& url, QIODevice& sink) override;
    bool stillExecuting() const override;
    void cancel() override;

    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }
    std::chrono::milliseconds stallTimeout() const { return m_stallTimeout; }

signals:
    // Body bytes received so far and the announced total (-1 when unknown).
    void progress(qint64 received, qint64 total);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QEventLoop* m_loop = nullptr;
    bool m_cancelled = false;
    std::chrono::milliseconds m_stallTimeout = defaultStallTimeout;
};

} // namespace zv
