#include "capturelist.h"
#include "capturelive.h"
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

void printCaptureError(const QString& message)
{
    const QByteArray line = "zorvane-capture: " + escapedForLine(message) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

std::shared_ptr<Document> openCaptureDocument(const QString& page, bool live, QString& error, CurlTransfer* transfer)
{
    if (live)
        return openLiveDocument(page, error);
    const PageLoad load = transfer ? loadPage(page, {}, *transfer) : loadPage(page);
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
