/*
 * Makes text that may hold control characters fit safely on one output line.
 * holdsControlCharacters tests each UTF-16 unit against C0, DEL and the C1 range, and
 * escapeControls writes the text as UTF-8 with each such control turned into %XX in upper-case
 * hex.
 */
#include "zorvane/common/lineescape.h"

namespace zv {

namespace {

bool isControl(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

bool holdsControlCharacters(const QString& text)
{
    for (const QChar c : text) {
        if (isControl(c.unicode()))
            return true;
    }
    return false;
}

QByteArray escapeControls(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    auto encode = [&out](uchar byte) {
        static const char hex[] = "0123456789ABCDEF";
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = uchar(bytes[i]);
        // A tab becomes %09, and U+009B, encoded as C2 9B, becomes %C2%9B; every other byte,
        // including the bytes of other multi-byte characters, passes through unchanged.
        if (byte < 0x20 || byte == 0x7F) {
            encode(byte);
        } else if (byte == 0xC2 && i + 1 < bytes.size() && uchar(bytes[i + 1]) >= 0x80 && uchar(bytes[i + 1]) <= 0x9F) {
            // A C1 control (U+0080 to U+009F): a terminal may act on it as on ESC [.
            encode(byte);
            encode(uchar(bytes[++i]));
        } else {
            out += char(byte);
        }
    }
    return out;
}

} // namespace zv
