#pragma once
#include <QString>
#include <QStringView>

namespace zv {

// The text without its leading and trailing space characters (U+0020 only:
// tabs, line breaks and other white space stay). This is what the system
// means by "trimmed" everywhere.
QString trimSpaces(const QString& text);

// True when the text holds a line break (CR or LF) or a NUL: what no line of
// a text file, and no field or name the files keep on one line, can hold.
bool hasLineBreakOrNul(QStringView text);

// A size in bytes as a number of MiB for a message ("0.5", "100").
QString mebibytes(qint64 bytes);

} // namespace zv
