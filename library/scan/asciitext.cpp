/*
 * Finds an upper-case ASCII needle in text while folding only the ASCII letters of the text, so
 * each index found is an index into the original. The needle's first character is compared before
 * the rest are checked.
 */
#include "library/scan/asciitext.h"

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
    // An empty needle is found at from when from is within the text; from equal to the size gives
    // the size itself.
    if (m == 0)
        return from <= n ? from : -1;
    const char16_t first = needle.utf16()[0];
    const char16_t* t = text.utf16();
    const char16_t* p = needle.utf16();
    // i + m <= n keeps every compared character inside text.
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

} // namespace zv
