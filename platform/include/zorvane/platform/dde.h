#pragma once
#include <QString>
#include <optional>

namespace zv {

// DDE client conversations (service|topic, request an item).
class DdeClient {
public:
    virtual ~DdeClient() = default;
    // Opens a conversation; false when no server serves service and topic.
    virtual bool connect(const QString& service, const QString& topic) = 0;
    // Requests an item on the open conversation; std::nullopt on failure or time-out.
    virtual std::optional<QString> request(const QString& item) = 0;
    virtual void disconnect() = 0;
};

// A DDE link topic "SERVICE|TOPIC" split at its first vertical bar.
struct LinkTopic {
    QString service;
    QString topic;
};

// std::nullopt when there is no bar or either side is empty.
inline std::optional<LinkTopic> splitLinkTopic(const QString& linkTopic)
{
    const qsizetype bar = linkTopic.indexOf(QLatin1Char('|'));
    if (bar <= 0 || bar == linkTopic.size() - 1)
        return std::nullopt;
    return LinkTopic{linkTopic.left(bar), linkTopic.mid(bar + 1)};
}

} // namespace zv
