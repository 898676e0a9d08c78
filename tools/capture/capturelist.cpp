#include "capturelist.h"
#include "capturelive.h"
#include "htmldocument/pageloader.h"
#include "htmldocument/staticdocument.h"
#include "zorvane/common/lineescape.h"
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
    return std::make_shared<StaticDocument>(load.page->bytes, load.page->location, load.page->contentType);
}

} // namespace zv
