#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>
#include <string>

namespace httplib { class Server; }

namespace zv::test {

// A movie served only as a browser fetches it for its page: with the page's
// address as Referer and the session cookie the page set. Anything else gets
// 403 Forbidden (no body a download could take for the movie). Every request
// is counted, with the Cookie and Referer headers it came with.
class GuardedMovie {
public:
    struct Seen {
        int requests = 0;
        int served = 0;
        std::string lastCookie;
        std::string lastReferer;
    };

    // cookie: "NAME=VALUE" the request must carry.
    GuardedMovie(QByteArray cookie, QByteArray body);
    // The page address the Referer must name (any while empty); may be set
    // once the server runs and its address is known.
    void setReferer(const QString& referer);

    // Serves the movie at path on server (before it starts).
    void serve(httplib::Server& server, const std::string& path) const;
    Seen seen() const;

    const QByteArray& body() const { return m_state->body; }

private:
    struct State {
        QByteArray cookie;
        std::string referer;
        QByteArray body;
        mutable std::mutex mutex;
        Seen seen;
    };
    std::shared_ptr<State> m_state;
};

// A cookie value no other test run uses (32 hex digits): a search of files
// for it finds only what this run wrote.
QByteArray uniqueCookieValue();

} // namespace zv::test
