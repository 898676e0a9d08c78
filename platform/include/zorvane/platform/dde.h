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

} // namespace zv
