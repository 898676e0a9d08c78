/*
 * Small text helpers: trimming only U+0020, testing for characters no one-line field can hold, and
 * showing a byte count in MiB.
 */
#include "zorvane/common/text.h"

namespace zv {

QString trimSpaces(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    // When nothing is cut, the text is returned as it came, with no new string built.
    if (first == 0 && last == text.size())
        return text;
    return text.mid(first, last - first);
}

bool hasLineBreakOrNul(QStringView text)
{
    for (QChar c : text) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    }
    return false;
}

QString mebibytes(qint64 bytes)
{
    // 524288 bytes gives "0.5"; QString::number keeps at most six significant digits.
    return QString::number(double(bytes) / (1024.0 * 1024.0));
}

} // namespace zv
