#pragma once
#include "zorvane/common/cookies.h"
#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

namespace zv {

struct FetchResult {
    enum class Status { Ok, Failed, Cancelled };
    Status status = Status::Failed;
    qint64 bytes = 0;   // body bytes written to the sink
    QString error;      // what went wrong, for logs and the command line
    QString contentType; // the answer's Content-Type (http only)
    QString finalUrl;    // where redirects led
    int httpStatus = 0;  // the final answer's HTTP status, 0 when none came
    bool ok() const { return status == Status::Ok; }
};

// What a fetch sends besides the address: the page it is for, and the
// browser's cookies. Each cookie goes only where it matches the address,
// redirects included, as a browser sends it.
struct FetchContext {
    QString referer;        // sent as Referer when not empty
    QList<Cookie> cookies;
};

// The transfer control: fetches one resource over HTTP(S) (or a file address)
// into a sink, following redirects. fetch() waits while the caller's event
// loop keeps running, so timers and buttons work during a transfer.
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual FetchResult fetch(const QString& url, QIODevice& sink, const FetchContext& context) = 0;
    FetchResult fetch(const QString& url, QIODevice& sink) { return fetch(url, sink, FetchContext{}); }
    virtual bool stillExecuting() const = 0;
    virtual void cancel() = 0;
};

} // namespace zv
