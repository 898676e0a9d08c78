#pragma once
#include "library/core/zorvaneclass.h"
#include "zorvane/platform/automation.h"
#include <memory>

namespace zv {

// A new automation object of the class Zorvane, with its method
// Zorvane(CurrUrl, CurrTitle).
std::unique_ptr<AutomationObject> createZorvaneAutomationObject();

} // namespace zv
