#include "capturelist.h"
#include "capturelive.h"
#include "htmldocument/pageloader.h"
#include "htmldocument/staticdocument.h"
#include "zorvane/common/runtimeerror.h"
#include <cstdio>

namespace zv {

QByteArray escapedForLine(const QString& text, bool escapePercent)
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
        if (byte < 0x20 || byte == 0x7F || (escapePercent && byte == '%')) {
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

void printCaptureError(const QString& message)
{
    const QByteArray line = "zorvane-capture: " + escapedForLine(message, false) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

std::shared_ptr<Document> openCaptureDocument(const QString& page, bool live, QString& error)
{
    if (live)
        return openLiveDocument(page, error);
    const PageLoad load = loadPage(page);
    if (!load.ok()) {
        error = load.error;
        return nullptr;
    }
    // A page too big to parse fails alone.
    try {
        return std::make_shared<StaticDocument>(load.page->bytes, load.page->location, load.page->contentType);
    } catch (const RuntimeError& e) {
        error = QStringLiteral("%1: %2").arg(page, e.message());
    }
    return nullptr;
}

} // namespace zv
