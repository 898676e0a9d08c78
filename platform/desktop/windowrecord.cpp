/*
 * Defines how a WindowRecord is marshalled on the bus as a (xsx) structure, builds and parses the
 * per-process service names, registers the D-Bus types once, and supplies the activation clock
 * that every process compares against.
 */
#include "platform/desktop/windowrecord.h"
#include <QDBusMetaType>
#include <chrono>

namespace zv {

QDBusArgument& operator<<(QDBusArgument& out, const WindowRecord& record)
{
    out.beginStructure();
    out << record.handle << record.title << record.activatedAt;
    out.endStructure();
    return out;
}

// Fields are read back in the same order they were written: handle, title, activation time.
const QDBusArgument& operator>>(const QDBusArgument& in, WindowRecord& record)
{
    in.beginStructure();
    in >> record.handle >> record.title >> record.activatedAt;
    in.endStructure();
    return in;
}

namespace desktopbus {

QString servicePrefix()
{
    return QStringLiteral("org.zorvane.desktop.");
}

QString serviceName(qint64 pid)
{
    // The "p" comes before the pid because an element of a bus name may not begin with a digit.
    // Pid 1234 gives org.zorvane.desktop.p1234.
    return servicePrefix() + QLatin1Char('p') + QString::number(pid);
}

std::optional<qint64> pidOfService(const QString& name)
{
    const QString head = servicePrefix() + QLatin1Char('p');
    if (!name.startsWith(head))
        return std::nullopt;
    bool ok = false;
    const qint64 pid = name.mid(head.size()).toLongLong(&ok);
    // For example "...p0", "...p-5" or "...pabc" are not publishers.
    if (!ok || pid <= 0)
        return std::nullopt;
    return pid;
}

void registerTypes()
{
    // A function-local static is initialised once, even with concurrent callers, so repeated calls
    // register nothing twice.
    static const bool done = [] {
        qDBusRegisterMetaType<WindowRecord>();
        qDBusRegisterMetaType<QList<WindowRecord>>();
        return true;
    }();
    (void)done;
}

qint64 now()
{
    // steady_clock is CLOCK_MONOTONIC on Linux: one clock for every process of
    // the machine, so activation times of two processes compare.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    // The result is clamped to at least 1 because 0 means "never activated".
    return ns > 0 ? ns : 1;
}

} // namespace desktopbus
} // namespace zv
