#pragma once
#include <QString>

namespace zv {

// The text without its leading and trailing space characters (U+0020 only:
// tabs, line breaks and other white space stay). This is what the system
// means by "trimmed" everywhere.
QString trimSpaces(const QString& text);

} // namespace zv
