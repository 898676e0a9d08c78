#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

namespace zv {

// One request a movie made in a player page.
struct PlayerRequest {
    QString method;  // "GET", "POST", ...
    QUrl url;        // absolute, as the movie asked for it (resolved against the movie's own address)
    QUrl movieUrl;   // the movie (root or child) whose player page asked, when known
    QByteArray body; // a POST's body as far as the page could read it (bounded), else empty
};

// What the movie gets for it.
struct PlayerAnswer {
    int status = 404; // 0 when the request failed without an answer
    QByteArray contentType;
    QByteArray body; // bounded by the source
};

// Answers the requests of a player page. answer() is called on the GUI thread and calls done once, later or at once.
class PlayerResources {
public:
    virtual ~PlayerResources() = default;
    virtual void answer(const PlayerRequest& request, std::function<void(PlayerAnswer)> done) = 0;
};

} // namespace zv
