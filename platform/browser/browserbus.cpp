/*
 * Builds and parses the bus names and object paths that browser processes use.
 */
#include "platform/browser/browserbus.h"

namespace zv::browserbus {

QString serviceName(qint64 pid)
{
    return QString::fromLatin1(servicePrefix) + QString::number(pid);
}

QString windowPath(int serial)
{
    return QStringLiteral("/windows/%1").arg(serial);
}

qint64 pidOfService(const QString& service)
{
    if (!service.startsWith(QLatin1String(servicePrefix)))
        return 0;
    bool ok = false;
    // The rest after the prefix must be a positive number: "org.zorvane.browser.pid42" gives 42,
    // while a non-numeric rest or "pid0" gives 0.
    const qint64 pid = service.mid(int(qstrlen(servicePrefix))).toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

} // namespace zv::browserbus
