#pragma once
#include "zorvane/platform/desktop.h"
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace zv {

// One published top-level window as it travels on the bus: a(xsx).
struct WindowRecord {
    WindowHandle handle = 0;
    QString title;
    // Time of the last activation on the machine's monotonic clock (shared by
    // all processes), in nanoseconds; 0 when never activated.
    qint64 activatedAt = 0;
};

QDBusArgument& operator<<(QDBusArgument& out, const WindowRecord& record);
const QDBusArgument& operator>>(const QDBusArgument& in, WindowRecord& record);

// Names of the desktop on the bus. A process publishes under
// desktopServicePrefix() + "p" + its pid.
namespace desktopbus {
QString servicePrefix();                 // "org.zorvane.desktop."
QString serviceName(qint64 pid);         // "org.zorvane.desktop.p1234"
std::optional<qint64> pidOfService(const QString& name);
inline constexpr const char* objectPath = "/org/zorvane/Desktop";
inline constexpr const char* interfaceName = "org.zorvane.Desktop";
// Registers WindowRecord and its list with the D-Bus type system (idempotent).
void registerTypes();
// Now on the shared monotonic clock, in nanoseconds (never 0).
qint64 now();
} // namespace desktopbus

} // namespace zv

Q_DECLARE_METATYPE(zv::WindowRecord)
