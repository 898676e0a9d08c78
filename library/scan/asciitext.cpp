#include "scan/asciitext.h"

namespace zv {

namespace {
inline char16_t upperAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}
} // namespace

qsizetype indexOfUpper(QStringView text, QStringView needle, qsizetype from)
{
    const qsizetype n = text.size();
    const qsizetype m = needle.size();
    if (from < 0)
        from = 0;
    if (m == 0)
        return from <= n ? from : -1;
    const char16_t first = needle.utf16()[0];
    const char16_t* t = text.utf16();
    const char16_t* p = needle.utf16();
    for (qsizetype i = from; i + m <= n; ++i) {
        if (upperAscii(t[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < m && upperAscii(t[i + k]) == p[k])
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

QString trimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text.at(start) == u' ')
        ++start;
    while (end > start && text.at(end - 1) == u' ')
        --end;
    if (start == 0 && end == text.size())
        return text;
    return text.mid(start, end - start);
}

} // namespace zv
