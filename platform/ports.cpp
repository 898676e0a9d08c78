#include "zorvane/platform/registry.h"

namespace zv {

bool Registry::setString(const QString& path, const QString& name, const QString& value)
{
    auto key = createKey(path);
    if (!key)
        return false;
    QByteArray data = value.toUtf8();
    data.append('\0');
    const bool written = key->setValue(name, RegType::Sz, data);
    key->close();
    return written;
}

std::optional<QString> Registry::readString(const QString& path, const QString& name) const
{
    auto key = openKey(path);
    if (!key)
        return std::nullopt;
    auto value = key->stringValue(name);
    key->close();
    return value;
}

} // namespace zv
