/*
 * Converts between QString and bytes in a named charset, using Qt for UTF-8 and iconv for every
 * other charset. An empty charset means the system one: an override set through setSystemCharset
 * if there is one, otherwise the locale's codeset, read once and cached. encode and decode return
 * nullopt on anything they cannot convert, while decodeLenient replaces bad bytes with U+FFFD
 * instead.
 */
#include "zorvane/common/codepage.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

namespace zv::codepage {

namespace {

QMutex overrideMutex;
QByteArray overrideCharset; // guarded by overrideMutex

// Only these two spellings count, in any letter case; any other name for UTF-8 goes through iconv.
bool isUtf8Name(const QByteArray& name)
{
    const QByteArray n = name.toUpper();
    return n == "UTF-8" || n == "UTF8";
}

// Asks the environment's locale without touching the process locale, so the
// answer is the same before and after QCoreApplication calls setlocale.
QByteArray localeCharset()
{
    QByteArray charset;
    // The empty name takes the environment's locale settings into a separate locale object, which
    // is freed at once.
    if (locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr))) {
        charset = nl_langinfo_l(CODESET, loc);
        freelocale(loc);
    }
    // The C/POSIX locale ("ANSI_X3.4-1968") names no real charset.
    if (charset.isEmpty() || charset == "ANSI_X3.4-1968" || charset.toUpper() == "ASCII")
        return QByteArrayLiteral("UTF-8");
    return charset;
}

QByteArray resolve(const QByteArray& charset)
{
    return charset.isEmpty() ? systemCharset() : charset;
}

// Owns one iconv descriptor, and copying is deleted so the descriptor is closed exactly once. An
// unknown charset pair leaves it invalid, which every caller checks before convert.
class Iconv {
public:
    Iconv(const QByteArray& to, const QByteArray& from)
        : m_cd(iconv_open(to.constData(), from.constData())) {}
    ~Iconv()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts the whole input. With a replacement, an invalid or truncated
    // sequence is replaced and skipped one byte at a time; without one the
    // conversion fails.
    std::optional<QByteArray> convert(const QByteArray& input, const QByteArray* replacement)
    {
        QByteArray out;
        // The first guess is twice the input plus 16 bytes; E2BIG below doubles the buffer as
        // often as needed.
        out.resize(input.size() * 2 + 16);
        char* in = const_cast<char*>(input.constData());
        size_t inLeft = static_cast<size_t>(input.size());
        size_t used = 0;
        while (true) {
            char* outPtr = out.data() + used;
            size_t outLeft = static_cast<size_t>(out.size()) - used;
            // A null input flushes any shift state at the end.
            const size_t rc = inLeft ? iconv(m_cd, &in, &inLeft, &outPtr, &outLeft)
                                     : iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft);
            // used is recomputed from outPtr after every call, because a resize may move the
            // buffer.
            used = static_cast<size_t>(outPtr - out.data());
            // A successful call that has consumed all the input ends the loop. The flush call is
            // made only when the loop is entered with no input left, as for empty input or after
            // the last byte was replaced.
            if (rc != static_cast<size_t>(-1)) {
                if (inLeft == 0)
                    break;
                continue;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ marks an invalid sequence and EINVAL an incomplete one at the end. With a
            // replacement, either case costs exactly one input byte and adds one replacement to
            // the output.
            if ((errno == EILSEQ || errno == EINVAL) && replacement) {
                out.resize(used);
                out.append(*replacement);
                used = static_cast<size_t>(out.size());
                out.resize(out.size() * 2 + 16);
                ++in;
                --inLeft;
                // Resets the descriptor's shift state after the skipped byte.
                iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
                continue;
            }
            // Any other error, or a bad sequence without a replacement, fails the whole
            // conversion.
            return std::nullopt;
        }
        out.resize(static_cast<qsizetype>(used));
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray systemCharset()
{
    {
        QMutexLocker lock(&overrideMutex);
        if (!overrideCharset.isEmpty())
            return overrideCharset;
    }
    // Read on first use when there is no override; later changes to the environment are not seen.
    static const QByteArray fromLocale = localeCharset();
    return fromLocale;
}

void setSystemCharset(const QByteArray& charset)
{
    QMutexLocker lock(&overrideMutex);
    overrideCharset = charset;
}

std::optional<QByteArray> encode(const QString& text, const QByteArray& charset)
{
    // A lone surrogate is no character at all: nothing can hold it.
    if (!QStringView(text).isValidUtf16())
        return std::nullopt;
    const QByteArray target = resolve(charset);
    const QByteArray utf8 = text.toUtf8();
    // For UTF-8 targets iconv is skipped, since toUtf8 of valid UTF-16 gives the bytes directly.
    if (isUtf8Name(target))
        return utf8;
    Iconv cd(target, "UTF-8");
    if (!cd.valid())
        return std::nullopt;
    return cd.convert(utf8, nullptr);
}

std::optional<QString> decode(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray source = resolve(charset);
    // Strict decoding: any invalid sequence fails the whole decode.
    if (isUtf8Name(source)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    Iconv cd("UTF-8", source);
    if (!cd.valid())
        return std::nullopt;
    auto utf8 = cd.convert(bytes, nullptr);
    if (!utf8)
        return std::nullopt;
    return QString::fromUtf8(*utf8);
}

QString decodeLenient(const QByteArray& bytes, const QByteArray& charset)
{
    const QByteArray source = resolve(charset);
    if (isUtf8Name(source))
        return QString::fromUtf8(bytes); // Qt replaces invalid sequences with U+FFFD
    Iconv cd("UTF-8", source);
    // An unknown charset falls back to lenient UTF-8 instead of failing.
    if (!cd.valid())
        return QString::fromUtf8(bytes);
    const QByteArray replacement = QStringLiteral("\uFFFD").toUtf8();
    // If iconv still fails for a reason other than a bad sequence, the result is an empty string.
    return QString::fromUtf8(cd.convert(bytes, &replacement).value_or(QByteArray()));
}

// Runs a full encode and discards the bytes.
bool canEncode(const QString& text, const QByteArray& charset)
{
    return encode(text, charset).has_value();
}

} // namespace zv::codepage
