#pragma once
#include "zorvane/platform/automation.h"
#include <QString>
#include <memory>

namespace zv {

class Registry;

// Creates an automation object by its ProgID, as a script's
// new ActiveXObject("Server.Class") does: ProgID -> CLSID -> library
// path from the current user's hive, load the library (it stays loaded for the
// life of the process), ask its DllGetClassObject for the class factory, and
// let the factory create the object.
//
// Every failure throws zv::RuntimeError with a message naming the ProgID and
// what went wrong: ProgID not registered, no library registered for the class,
// library missing or not loadable, entry point missing, class not available.
// The returned object turns any other exception its methods throw into a
// zv::RuntimeError too, so a caller only ever has to catch that one type.
std::unique_ptr<AutomationObject> createObject(const QString& progId, const Registry& registry);

} // namespace zv
