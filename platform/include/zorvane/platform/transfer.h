#pragma once
#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

namespace zv {

struct Cookie {                 // one cookie the browser holds, kept in memory only
    QByteArray name, value;
    QString domain;             // without a leading dot
    bool hostOnly = true;       // false: also sent to subdomains of domain
    QString path = "/";
    bool secure = false;        // only over https
    qint64 expires = 0;         // seconds since the epoch, 0 for a session cookie
};
struct FetchContext {
    QString referer;            // sent as Referer when not empty
    QList<Cookie> cookies;      // each sent only where it matches the address (redirects included)
};

struct FetchResult {
    enum class Status { Ok, Failed, Cancelled };
    Status status = Status::Failed;
    qint64 bytes = 0;   // body bytes written to the sink
    QString error;      // what went wrong, for logs and the command line
    QString contentType; // the answer's Content-Type (http only)
    QString finalUrl;    // where redirects led
    bool ok() const { return status == Status::Ok; }
};

// The transfer control: fetches one resource over HTTP(S) (or a file address)
// into a sink, following redirects. fetch() waits while the caller's event
// loop keeps running, so timers and buttons work during a transfer.
class Transfer {
public:
    virtual ~Transfer() = default;
    virtual FetchResult fetch(const QString& url, QIODevice& sink) = 0;
    virtual bool stillExecuting() const = 0;
    virtual void cancel() = 0;
};

} // namespace zv
