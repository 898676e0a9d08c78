#pragma once
#include <QString>

namespace zv {

// The text without its leading and trailing space characters (U+0020 only:
// tabs, line breaks and other white space stay). This is what the system
// means by "trimmed" everywhere.
QString trimSpaces(const QString& text);

// A size in bytes as a number of MiB for a message ("0.5", "100").
QString mebibytes(qint64 bytes);

} // namespace zv
