#pragma once
#include <QLatin1String>

namespace zv {

// The per-user settings the library writes and the bridge reads: application
// "zorvane" (matched without regard to case), section "RuridAder".
inline constexpr QLatin1String kSettingApp("zorvane");
inline constexpr QLatin1String kSettingSection("RuridAder");
inline constexpr QLatin1String kSettingPackName("RuridAderPath"); // the current favorite's name
inline constexpr QLatin1String kSettingTool("RuridAderTool");     // the download tool, as decimal text

} // namespace zv
