#pragma once
#include <QString>

namespace zv {

// The setup window's help text: how to use the system, in five sections
// (title, running, favorites, choosing and previewing, downloading), lines
// separated by CR LF.
QString helpText();

} // namespace zv
