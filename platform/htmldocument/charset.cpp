/*
 * Works out which decoder reads an HTML document's bytes, and produces UTF-8 from them. The
 * charset can come from a Content-Type parameter, a label, or a byte order mark.
 * decoderNameForLabel maps a label to a decoder name through special cases, then the alias table,
 * then QStringDecoder's own names. toUtf8 then converts with that name, and passes the bytes
 * through unchanged for UTF-8 or an unknown name.
 */
#include "htmldocument/charset.h"
#include <QStringDecoder>
#include <array>

namespace zv {

QString charsetParameter(QStringView contentType)
{
    qsizetype from = 0;
    for (;;) {
        // "charset" not followed by "=" is skipped and the search goes on after it. For
        // "text/html; charset = 'utf-8'" the result is utf-8.
        const qsizetype at = contentType.indexOf(u"charset", from, Qt::CaseInsensitive);
        if (at < 0)
            return QString();
        qsizetype i = at + 7;
        while (i < contentType.size() && contentType[i].isSpace())
            ++i;
        if (i >= contentType.size() || contentType[i] != u'=') {
            from = at + 7;
            continue;
        }
        ++i;
        while (i < contentType.size() && contentType[i].isSpace())
            ++i;
        QChar quote;
        if (i < contentType.size() && (contentType[i] == u'"' || contentType[i] == u'\'')) {
            quote = contentType[i];
            ++i;
        }
        const qsizetype start = i;
        while (i < contentType.size()) {
            const QChar c = contentType[i];
            // An unquoted value ends at whitespace, ";" or ",". A quoted value ends at its closing
            // quote or at the end of the string.
            if (quote.isNull() ? (c.isSpace() || c == u';' || c == u',') : c == quote)
                break;
            ++i;
        }
        return contentType.mid(start, i - start).toString();
    }
}

namespace {

// Maps one lower-cased label to the decoder name passed to QStringDecoder.
struct Alias {
    const char* label;
    const char* decoder;
};

// The labels that do not name their decoder directly.
constexpr std::array<Alias, 38> aliases{{
    {"utf8", "UTF-8"}, {"unicode-1-1-utf-8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"gb2312", "GBK"}, {"gbk", "GBK"}, {"chinese", "GBK"}, {"csgb2312", "GBK"},
    {"csiso58gb231280", "GBK"}, {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"iso-ir-58", "GBK"},
    {"x-gbk", "GBK"}, {"cp936", "GBK"}, {"windows-936", "GBK"}, {"ms936", "GBK"},
    {"gb18030", "GB18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5-HKSCS"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"iso-8859-1", "windows-1252"}, {"iso8859-1", "windows-1252"}, {"iso_8859-1", "windows-1252"},
    {"latin1", "windows-1252"}, {"l1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"ascii", "windows-1252"}, {"ansi_x3.4-1968", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"ibm819", "windows-1252"}, {"csisolatin1", "windows-1252"},
    {"iso-ir-100", "windows-1252"}, {"x-cp1252", "windows-1252"}, {"windows-1252", "windows-1252"},
    {"x-sjis", "Shift_JIS"}, {"sjis", "Shift_JIS"},
}};

} // namespace

QString decoderNameForLabel(QStringView label, bool fromMeta)
{
    const QString folded = label.trimmed().toString().toLower();
    if (folded.isEmpty())
        return QString();
    if (folded == u"utf-8")
        return QStringLiteral("UTF-8");
    // A UTF-16 label found in a meta tag gives UTF-8, because text that could be read to find that
    // tag cannot really be UTF-16. Otherwise "utf-16be" gives big endian, and every other UTF-16
    // label gives little endian.
    if (folded.startsWith(u"utf-16") || folded == u"unicode" || folded == u"ucs-2") {
        if (fromMeta)
            return QStringLiteral("UTF-8");
        return folded == u"utf-16be" ? QStringLiteral("UTF-16BE") : QStringLiteral("UTF-16LE");
    }
    for (const Alias& alias : aliases) {
        if (folded == QLatin1StringView(alias.label))
            return QString::fromLatin1(alias.decoder);
    }
    // A label found in no table is kept only when QStringDecoder accepts it as it stands. Anything
    // else gives an empty name.
    const QStringDecoder probe(folded.toLatin1().constData());
    return probe.isValid() ? folded : QString();
}

ByteOrderMark byteOrderMark(const QByteArray& bytes)
{
    // The UTF-8 mark is 3 bytes and the UTF-16 marks are 2. The count tells the caller how many
    // bytes to skip, and no mark gives an empty result.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {QStringLiteral("UTF-8"), 3};
    if (bytes.startsWith("\xFF\xFE"))
        return {QStringLiteral("UTF-16LE"), 2};
    if (bytes.startsWith("\xFE\xFF"))
        return {QStringLiteral("UTF-16BE"), 2};
    return {};
}

QByteArray toUtf8(const QByteArray& bytes, const QString& decoderName)
{
    if (decoderName == u"UTF-8")
        return bytes; // the parser replaces malformed sequences itself
    QStringDecoder decoder(decoderName.toLatin1().constData());
    // An unknown decoder name returns the bytes unchanged rather than failing.
    if (!decoder.isValid())
        return bytes;
    const QString text = decoder.decode(bytes);
    return text.toUtf8();
}

} // namespace zv
