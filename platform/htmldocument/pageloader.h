#pragma once
#include "zorvane/common/cookies.h"
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace zv {

class CurlTransfer;

struct LoadedPage {
    QByteArray bytes;
    QString contentType; // the Content-Type header; empty for a file
    QString location;    // the page's address: as given, or where redirects led
};

struct PageLoad {
    std::optional<LoadedPage> page;
    QString error; // one line saying what went wrong, when there is no page
    bool ok() const { return page.has_value(); }
};

// What a page may cost before its reading fails.
struct PageLimits {
    static constexpr qint64 defaultMaxBytes = 32 * 1024 * 1024;
    int stallTimeoutMs = 30000;     // no data at all for this long
    qint64 lowSpeedBytes = 1024;    // fewer bytes than this ...
    int lowSpeedWindowMs = 60000;   // ... in this long
    int deadlineMs = 120000;        // the whole page within this long
    qint64 maxBytes = defaultMaxBytes; // a larger page (or file) is refused
};

// Reads a page: an http(s) address (over the network, following redirects,
// waiting in a local event loop, so a QCoreApplication must exist), a file
// address, or a path (whose location becomes its file address). Fails for an
// unreachable server, an answer other than 2xx (a 304 or a redirect without
// a place to go included), an answer past the limits, a missing or
// unreadable file, a file that is not a plain file or is larger than
// maxBytes, and any other scheme.
PageLoad loadPage(const QString& page, const PageLimits& limits = {});
// The same over a transfer that reads many pages on this thread without an
// event loop (its connections stay open between them); its limits are set to
// those of the page. An http(s) page is asked for with those of cookies that
// match its address (and, through redirects, each address on the way).
PageLoad loadPage(const QString& page, const PageLimits& limits, CurlTransfer& transfer,
                  const QList<Cookie>& cookies = {});
// The same with only the inactivity time-out changed.
PageLoad loadPage(const QString& page, int stallTimeoutMs);

} // namespace zv
