#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

// The system code page: the character set of the user's locale, in which the
// system's text files, registry strings and window titles are kept.
namespace zv::codepage {

// The charset name iconv knows ("UTF-8", "GBK", ...). Taken from the
// environment's locale (LC_ALL, LC_CTYPE, LANG) without changing the process
// locale. The plain C/POSIX locale names no charset and is taken as UTF-8, as
// Qt does for file names.
QByteArray systemCharset();

// Makes every conversion without an explicit charset use this one; an empty
// name goes back to the locale's. For tests and for a program's start-up.
void setSystemCharset(const QByteArray& charset);

// Text to code-page bytes. std::nullopt when a character cannot be held by
// the charset (or the charset is unknown): callers refuse to write rather
// than store a substitute.
std::optional<QByteArray> encode(const QString& text, const QByteArray& charset = {});

// Code-page bytes to text. std::nullopt on a byte sequence that is not valid
// in the charset.
std::optional<QString> decode(const QByteArray& bytes, const QByteArray& charset = {});

// As decode, but an invalid byte becomes U+FFFD and decoding goes on: for
// reading files another program may have written.
QString decodeLenient(const QByteArray& bytes, const QByteArray& charset = {});

// True when every character of text can be held by the charset.
bool canEncode(const QString& text, const QByteArray& charset = {});

} // namespace zv::codepage
