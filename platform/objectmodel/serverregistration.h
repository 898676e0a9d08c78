#pragma once
#include <QString>

namespace zv {

class Registry;

// One creatable class of a server library.
struct ServerClass {
    QString progId; // "Server.Class"
    QString clsid;  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
};

// Writes the class keys into the hive (see zorvane/platform/automation.h for
// the layout). False when any of them could not be written, or when a name
// could not stand in a key path.
bool registerServerClass(Registry& registry, const ServerClass& cls, const QString& libraryPath);

// Removes the class keys. True when they are gone afterwards.
bool unregisterServerClass(Registry& registry, const ServerClass& cls);

// True when the hive registers the ProgID with a class whose entry names a
// library.
bool isServerClassRegistered(const Registry& registry, const QString& progId);

// Loads a server library and lets it register its classes through its own
// DllRegisterServer, as regsvr does. The library stays loaded: unloading a
// Qt-linked library before exit gains nothing. The empty string when it
// registered, else what went wrong.
QString registerServerLibrary(const QString& libraryPath);

// The absolute path of the loaded library (or program) holding the address,
// from the dynamic loader; empty when it cannot be told.
QString moduleFilePath(const void* address);

} // namespace zv
