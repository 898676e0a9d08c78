#include "regkeyszorvane.h"

#include "zorvane/common/codepage.h"
#include "zorvane/platform/registry.h"

namespace zv::RegKeysZorvane {

namespace {
constexpr quint32 kKeyAccess = 0x2003F; // query, set, create subkey, enumerate, notify, create link, read control
}

bool funRegWriteString(Registry& root, const QString& keyPath, const QString& valueName, const QString& data)
{
    auto key = root.createKey(keyPath, QStringLiteral("1"), kKeyAccess);
    if (!key)
        return false;

    const QString text = data.isEmpty() ? QStringLiteral(" ") : data;
    bool written = false;
    // A character the code page cannot hold would be stored as a substitute
    // and point somewhere else: such data is not written.
    if (std::optional<QByteArray> bytes = codepage::encode(text)) {
        QByteArray sz = *bytes;
        sz.append('\0');
        written = key->setValue(valueName, RegType::Sz, sz);
    }
    key->close();
    return written;
}

} // namespace zv::RegKeysZorvane
