#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

namespace zv {

// The charset parameter of a Content-Type value ("text/html; charset=gbk" →
// "gbk"), or of a meta http-equiv content; empty when there is none.
QString charsetParameter(QStringView contentType);

// The decoder name (for QStringDecoder) of a character-set label as pages and
// servers write it, or empty when the label names no encoding a web page can
// be in (unknown labels, "utf-32", "utf-7", ...: ignored, as browsers do) or
// none we can decode. Labels fold as browsers fold them: "gb2312" and its
// aliases read as GBK, "iso-8859-1" and "us-ascii" as Windows-1252. A meta
// declaration of UTF-16 means UTF-8 (the bytes were already read as ASCII to
// find it), of x-user-defined Windows-1252.
QString decoderNameForLabel(QStringView label, bool fromMeta = false);

// The encoding a byte-order mark at the start of bytes names ("UTF-8",
// "UTF-16LE", "UTF-16BE"), with the mark's length; empty name when none.
struct ByteOrderMark {
    QString decoderName;
    int length = 0;
};
ByteOrderMark byteOrderMark(const QByteArray& bytes);

// bytes (without any byte-order mark) decoded from decoderName into UTF-8.
// Undecodable sequences become U+FFFD.
QByteArray toUtf8(const QByteArray& bytes, const QString& decoderName);

} // namespace zv
