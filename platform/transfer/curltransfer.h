#pragma once
#include "platform/transfer/transferlimits.h"
#include "zorvane/platform/transfer.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace zv {

// The transfer control on libcurl, for the command line. fetch() runs on the
// calling thread until the resource has arrived (no event loop turns
// meanwhile), and the connections stay open from one fetch to the next, so
// a page and its movies cost a few system calls each. http, https and file
// addresses are served.
//
// A fetch fails on the same grounds as QtTransfer's: an address that cannot
// be used, a failed connection, a final answer that is not a 2xx status (206
// included), more than maxRedirects redirects or a redirect from https to
// http, no data for stallTimeout(), fewer than lowSpeedBytes() in any
// lowSpeedWindow(), no whole answer by the deadline (when one is set), a body
// past maxBodyBytes() (when set), a damaged or cut gzip or deflate body, an
// answer shorter than its announced length, or a sink that refuses a write.
// The body is decoded here, so the sink gets the resource itself. The clocks
// are looked at about once a second while nothing arrives. cancel() (from any
// thread) ends the fetch in progress with Status::Cancelled.
class CurlTransfer : public Transfer, public transfer::Limits {
public:
    CurlTransfer();
    ~CurlTransfer() override;
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    using Transfer::fetch;
    FetchResult fetch(const QString& url, QIODevice& sink, const FetchContext& context) override;
    bool stillExecuting() const override { return m_busy; }
    void cancel() override { m_cancelled = true; }

    // Told the body bytes received so far (on the wire) and the announced
    // total (-1 when unknown), on the fetching thread.
    using Progress = std::function<void(qint64 received, qint64 total)>;
    void setProgress(Progress progress) { m_progress = std::move(progress); }

private:
    struct Fetch;
    FetchResult fetchFile(const QString& path, QIODevice& sink);

    void* m_curl = nullptr; // CURL*, kept for its connections
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_cancelled{false};
    Progress m_progress;
};

} // namespace zv
