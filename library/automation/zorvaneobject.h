#pragma once
#include "zorvane/platform/automation.h"
#include <memory>

namespace zv {

// The ProgID and the class identifier of the library's one creatable class.
// Both are published: never change them.
inline constexpr char kZorvaneProgId[] = "ZorvaneDll.Zorvane";
inline constexpr char kZorvaneClsid[] = "{162C61E8-323E-4BE1-B85D-F3FD8AFF995A}";

// A new automation object of the class Zorvane, with its method
// Zorvane(CurrUrl, CurrTitle).
std::unique_ptr<AutomationObject> createZorvaneAutomationObject();

} // namespace zv
