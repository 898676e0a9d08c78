#include "zorvane/platform/registry.h"

#include "zorvane/common/codepage.h"

namespace zv {

bool Registry::setString(const QString& path, const QString& name, const QString& value)
{
    // The registry takes text in the system code page; a character the code
    // page cannot hold fails the call instead of storing a substitute.
    auto encoded = codepage::encode(value);
    if (!encoded)
        return false;
    auto key = createKey(path);
    if (!key)
        return false;
    QByteArray data = *encoded;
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
