#pragma once
#include <QString>
#include <optional>

// The names DDE uses on the bus, fixed so that any program can be a server.
namespace zv::ddebus {

inline constexpr const char* objectPath = "/";
inline constexpr const char* interfaceName = "org.zorvane.Dde";
inline constexpr const char* requestFailedError = "org.zorvane.Dde.Error.RequestFailed";
inline constexpr const char* topicNotServedError = "org.zorvane.Dde.Error.TopicNotServed";

// "org.zorvane.dde." + the service upper-cased. std::nullopt when the service
// cannot be part of a bus name (empty, or holding anything but ASCII letters,
// digits, "_" and "-", or beginning with a digit).
std::optional<QString> busName(const QString& service);

} // namespace zv::ddebus
