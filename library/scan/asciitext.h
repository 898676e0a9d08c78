#pragma once
#include <QString>
#include <QStringView>

namespace zv {

// Searching markup as the scan does it on an upper-cased copy: only ASCII
// letters fold, so every position in the copy is the same position in the
// original (a full Unicode upper-casing may change the length, "ß" → "SS").

// Position of needle (upper-case ASCII) in text at or after from, ignoring the
// case of ASCII letters in text; -1 when there is none.
qsizetype indexOfUpper(QStringView text, QStringView needle, qsizetype from = 0);
inline bool containsUpper(QStringView text, QStringView needle)
{
    return indexOfUpper(text, needle) >= 0;
}


} // namespace zv
