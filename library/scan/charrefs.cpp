/*
 * Replaces the character references in attribute text with the characters they name.
 * decodeCharacterReferences copies everything before the first '&' in one piece, then walks the
 * rest one character at a time. "&#" goes to decodeNumeric; any other '&' is looked up in a short
 * table of names that must end with ';'. Anything that matches neither is copied as it is, and
 * text without any '&' is returned unchanged.
 */
#include "library/scan/charrefs.h"
#include <array>

namespace zv {

namespace {

struct NamedReference {
    QStringView name; // without "&" and ";"
    char16_t character;
};

constexpr std::array<NamedReference, 6> namedReferences{{
    {u"amp", u'&'},
    {u"quot", u'"'},
    {u"apos", u'\''},
    {u"lt", u'<'},
    {u"gt", u'>'},
    {u"nbsp", u'\u00A0'},
}};

// Numeric references to 0x80..0x9F name the Windows-1252 characters there, as
// browsers read them.
constexpr std::array<char16_t, 32> windows1252High{{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
}};

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Decodes a numeric reference starting at text[at] == '&', '#'. Returns the
// length consumed, 0 when it is not one.
qsizetype decodeNumeric(const QString& text, qsizetype at, QString& out)
{
    // k starts past "&#".
    qsizetype k = at + 2;
    const bool hex = k < text.size() && (text[k] == u'x' || text[k] == u'X');
    if (hex)
        ++k;
    const qsizetype digitsStart = k;
    char32_t value = 0;
    // Once the value passes 0x10FFFF it stops growing, so a long digit run cannot overflow, but
    // its remaining digits are still consumed.
    bool tooLarge = false;
    while (k < text.size()) {
        // Hex example: "&#x26;" gives 2*16+6 = 38, which is '&', and consumes 6 characters.
        const int d = hex ? hexValue(text[k]) : (text[k] >= u'0' && text[k] <= u'9' ? text[k].unicode() - u'0' : -1);
        if (d < 0)
            break;
        if (!tooLarge) {
            value = value * (hex ? 16 : 10) + char32_t(d);
            if (value > 0x10FFFF)
                tooLarge = true;
        }
        ++k;
    }
    // "&#;" and "&#x;" have no digits, so 0 is returned and the caller copies the '&' as text.
    if (k == digitsStart)
        return 0;
    // The ';' is optional: "&#38x" gives '&' followed by "x".
    if (k < text.size() && text[k] == u';')
        ++k;
    // Zero, surrogate values and values that are too large all become U+FFFD. For example,
    // "&#99999999;" gives U+FFFD and consumes all of its digits.
    if (tooLarge || value == 0 || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F)
        value = windows1252High[value - 0x80];
    out.append(QString::fromUcs4(&value, 1));
    return k - at;
}

} // namespace

QString decodeCharacterReferences(const QString& text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    out.append(QStringView(text).left(amp));
    qsizetype i = amp;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c != u'&') {
            out.append(c);
            ++i;
            continue;
        }
        // When decodeNumeric consumes nothing, control falls through to copying the '&' as text.
        if (i + 1 < text.size() && text[i + 1] == u'#') {
            const qsizetype used = decodeNumeric(text, i, out);
            if (used > 0) {
                i += used;
                continue;
            }
        } else {
            const qsizetype semicolon = text.indexOf(u';', i + 1);
            // Only names of 1 to 4 characters are looked up, which covers the table. "&copy;" is
            // not found, so its '&' and "copy;" are copied as they are; "&amp" without ';' also
            // stays.
            if (semicolon > i + 1 && semicolon - i - 1 <= 4) {
                const QStringView name = QStringView(text).mid(i + 1, semicolon - i - 1);
                bool found = false;
                for (const auto& ref : namedReferences) {
                    if (ref.name == name) {
                        out.append(QChar(ref.character));
                        i = semicolon + 1;
                        found = true;
                        break;
                    }
                }
                if (found)
                    continue;
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

} // namespace zv
