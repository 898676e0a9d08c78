#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace zv {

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

// Reads a page: an http(s) address (over the network, following redirects,
// waiting in a local event loop, so a QCoreApplication must exist), a file
// address, or a path (whose location becomes its file address). Fails for an
// unreachable server, an HTTP error status, a time-out, a missing or
// unreadable file, and any other scheme.
PageLoad loadPage(const QString& page, int timeoutMs = 30000);

} // namespace zv
