/*
 * Turns a DDE service name into the bus name its server owns, refusing any name that cannot form a
 * valid bus-name element, so that clients and servers derive the same name.
 */
#include "platform/dde/ddebus.h"

namespace zv::ddebus {

std::optional<QString> busName(const QString& service)
{
    if (service.isEmpty() || service.front().isDigit())
        return std::nullopt;
    for (const QChar c : service) {
        const bool allowed = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                             || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                             || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
                             || c == QLatin1Char('-');
        if (!allowed)
            return std::nullopt;
    }
    // For example "my_app" gives "org.zorvane.dde.MY_APP", so services differing only in case
    // share one bus name.
    return QStringLiteral("org.zorvane.dde.") + service.toUpper();
}

} // namespace zv::ddebus
