/*
 * Helpers shared by the subcommands: escaping text for one line of output, collecting the scan's
 * rows, printing errors with the program's prefix, and opening a page either through the live
 * engine or by loading its bytes and parsing them into a StaticDocument.
 */
#include "capturelist.h"
#include "capturelive.h"
#include "captureoutput.h"
#include "platform/htmldocument/pageloader.h"
#include "platform/htmldocument/staticdocument.h"
#include "zorvane/common/lineescape.h"
#include "zorvane/common/runtimeerror.h"
#include <cstdio>

namespace zv {

QByteArray escapedForLine(const QString& text)
{
    return escapeControls(text);
}

// Copies one byte per UTF-16 unit; at the first unit outside 0x20..0x7E it cuts out back to its
// starting size, dropping the partial copy, and appends escapeControls of the whole text, so
// "a\tb" is escaped in full.
void appendForLine(std::string& out, QStringView text)
{
    // Nearly every name and address is printable ASCII, which goes as it is,
    // a character a byte; anything else takes the whole escaping.
    const std::size_t start = out.size();
    out.resize(start + std::size_t(text.size()));
    char* to = out.data() + start;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x20 || unit >= 0x7F) {
            out.resize(start);
            const QByteArray escaped = escapeControls(text.toString());
            out.append(escaped.constData(), std::size_t(escaped.size()));
            return;
        }
        *to++ = char(unit);
    }
}

// The count grows for every row, including those handed to a listing, so rowCount reports rows
// that rows does not hold.
void RowCollector::addRow(const QString& name, const QString& url)
{
    ++m_count;
    if (m_listing)
        m_listing->add(name, url);
    else
        rows.append(MovieRow{name, url, true});
}

void printCaptureError(const QString& message)
{
    const QByteArray line = "zorvane-capture: " + escapedForLine(message) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

std::shared_ptr<Document> openCaptureDocument(const QString& page, const PageOpening& opening, QString& error)
{
    if (opening.live)
        return openLiveDocument(page, error);
    // With a transfer the load goes through it with the run's cookies; otherwise loadPage is
    // called with the page alone.
    const PageLoad load =
        opening.transfer ? loadPage(page, {}, *opening.transfer, opening.cookies) : loadPage(page);
    if (!load.ok()) {
        error = load.error;
        return nullptr;
    }
    // A page too big to parse fails alone.
    try {
        PageReading reading;
        if (opening.wholeMarkup)
            reading.partBytes = 0;
        return std::make_shared<StaticDocument>(load.page->bytes, load.page->location, load.page->contentType,
                                                reading);
    } catch (const RuntimeError& e) {
        error = QStringLiteral("%1: %2").arg(page, e.message());
    }
    return nullptr;
}

} // namespace zv
