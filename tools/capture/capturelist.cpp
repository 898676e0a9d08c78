#include "capturelist.h"
#include "capturelive.h"
#include "htmldocument/pageloader.h"
#include "htmldocument/staticdocument.h"
#include "scan/pagescan.h"
#include "zorvane/common/runtimeerror.h"
#include <QList>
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

std::optional<CaptureWords> parseCaptureWords(const QStringList& args, const QString& command, int count,
                                              const QString& usage)
{
    CaptureWords parsed;
    for (const QString& arg : args) {
        if (arg == u"--live") {
            parsed.live = true;
        } else if (arg.startsWith(u"--") && arg.size() > 2) {
            printCaptureError(QStringLiteral("%1: unknown option %2").arg(command, arg));
            return std::nullopt;
        } else {
            parsed.words.append(arg);
        }
    }
    if (parsed.words.size() != count) {
        printCaptureError(usage);
        return std::nullopt;
    }
    return parsed;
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
    return std::make_shared<StaticDocument>(load.page->bytes, load.page->location, load.page->contentType);
}

int captureList(const QStringList& args, const Clock& clock)
{
    const std::optional<CaptureWords> parsed = parseCaptureWords(
        args, QStringLiteral("list"), 1, QStringLiteral("usage: zorvane-capture list [--live] PAGE"));
    if (!parsed)
        return ExitBadPage;
    const bool live = parsed->live;
    const QStringList pages = parsed->words;

    QString error;
    const std::shared_ptr<Document> doc = openCaptureDocument(pages.first(), live, error);
    if (!doc) {
        printCaptureError(error);
        return ExitBadPage;
    }

    RowCollector rows;
    qint32 mlngFlashCount = 0;
    try {
        scanDocument(*doc, rows, clock, mlngFlashCount);
    } catch (const RuntimeError& e) {
        printCaptureError(QStringLiteral("%1: %2").arg(pages.first(), e.message()));
        return ExitBadPage;
    }

    QByteArray out;
    for (const MovieRow& row : rows.rows)
        out += escapedForLine(row.name, true) + '\t' + escapedForLine(row.url, true) + '\n';
    if (!out.isEmpty() && std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()))
        return ExitFailed;
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
}

} // namespace zv
