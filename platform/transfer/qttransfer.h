#pragma once
#include "platform/transfer/transferlimits.h"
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
// final answer is not a 2xx status (206 included: only the whole resource is
// asked for), there are more than maxRedirects redirects, no data arrives for
// stallTimeout(), fewer than lowSpeedBytes() arrive in any lowSpeedWindow()
// (a server that drips a byte now and then), the whole answer has not arrived
// by the deadline (when one is set), the body grows past maxBodyBytes() (when
// set), a compressed body (gzip, deflate) is damaged or does not reach the
// end of its stream, or the sink refuses a write. The body is decoded here,
// so the sink gets the resource itself. cancel() ends the fetch in progress
// with Status::Cancelled.
//
// The object may be destroyed while its fetch() waits (the window that owns it
// closed): the fetch then returns Cancelled and touches nothing of it.
class QtTransfer : public QObject, public Transfer, public transfer::Limits {
    Q_OBJECT
public:
    explicit QtTransfer(QObject* parent = nullptr);
    ~QtTransfer() override;

    using Transfer::fetch;
    FetchResult fetch(const QString& url, QIODevice& sink, const FetchContext& context) override;
    bool stillExecuting() const override;
    void cancel() override;

signals:
    // Body bytes received so far and the announced total (-1 when unknown).
    void progress(qint64 received, qint64 total);

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    QPointer<QNetworkReply> m_reply;
    QEventLoop* m_loop = nullptr;
    bool m_cancelled = false;
};

} // namespace zv
