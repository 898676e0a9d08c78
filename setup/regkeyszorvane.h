#pragma once
#include <QString>

namespace zv {
class Registry;
}

// The setup program's registry writer.
namespace zv::RegKeysZorvane {

// Opens the key under root (creating it and its missing parents, class "1",
// access 0x2003F) and writes a REG_SZ value: the data in the system code page,
// its size counting the terminating zero. Empty data is written as one space,
// so an empty value is never stored. An empty value name is the key's default
// value. True only when the key opened and the value was written; data the
// code page cannot hold is not written at all (false).
bool funRegWriteString(Registry& root, const QString& keyPath, const QString& valueName, const QString& data);

} // namespace zv::RegKeysZorvane
