#include "scan/pagescan.h"
#include "core/movierow.h"
#include "scan/asciitext.h"
#include "scan/charrefs.h"
#include "scan/movieaddress.h"
#include "zorvane/platform/runtimeerror.h"
#include <functional>

namespace zv {

ScanFragment candidateFragment(const Document& doc, int index)
{
    const QString tag = doc.tagName(index);
    if (tag == u"OBJECT") {
        const QString inner = doc.innerHTML(index);
        // The nested embed's own source attribute is what the scanner finds.
        if (containsUpper(inner, u"EMBED "))
            return {inner, true};
        const qsizetype movie = indexOfUpper(inner, u"MOVIE");
        if (movie < 0)
            return {};
        const qsizetype value = indexOfUpper(inner, u"VALUE", movie);
        if (value < 0)
            return {};
        // NAME='Movie' VALUE='a.swf' → NAME='Movie'  src='a.swf'
        return {inner.left(value) + QStringLiteral(" src") + inner.mid(value + 5), true};
    }
    if (tag == u"EMBED")
        return {QStringLiteral("src=") + doc.src(index) + u'>', false};
    return {};
}

bool isFlashFragment(const QString& fragment)
{
    return containsUpper(fragment, u".SWF") || containsUpper(fragment, u"SHOCKWAVE")
        || containsUpper(fragment, u"FLASH");
}

bool subGetSrc(const ScanFragment& fragment, const Document& doc, ScanView& view, const Clock& clock,
               qint32& mlngFlashCount)
{
    std::optional<QString> value = extractSrcValue(fragment.text);
    if (!value)
        return false;
    // The browser fetches what the escaped markup stands for.
    if (fragment.escaped) {
        *value = decodeCharacterReferences(*value);
        if (value->isEmpty())
            return false;
    }
    const QString page = doc.location();
    const QString address = funSrcPath(*value, page, doc.baseHref());
    if (address.isEmpty())
        return false;
    ++mlngFlashCount;
    view.addRow(movieFileName(clock.now(), mlngFlashCount), address);
    return true;
}

namespace {

// Steps 4 to 10 of the scan over a taken document; afterWalk runs between the
// walk and hiding the bar.
void walkDocument(const Document& doc, ScanView& view, const Clock& clock, qint32& mlngFlashCount,
                  const std::function<void()>& afterWalk)
{
    view.clearRows();
    view.setPanel1(QString());
    view.showProgress();
    const int length = doc.allLength(); // read once
    view.setProgressMax(length - 1);
    for (int i = 0; i < length; ++i) {
        view.setProgress(i);
        const ScanFragment fragment = candidateFragment(doc, i);
        if (!fragment.text.isEmpty() && isFlashFragment(fragment.text))
            subGetSrc(fragment, doc, view, clock, mlngFlashCount);
    }
    if (afterWalk)
        afterWalk();
    view.setProgress(0);
    view.hideProgress();
    const int rows = view.rowCount();
    view.setPanel1(rows > 0 ? QStringLiteral("找到%1个Flash文件地址").arg(rows)
                            : QStringLiteral("没有找到Flash文件地址"));
    view.redraw();
}

} // namespace

void scanDocument(const Document& doc, ScanView& view, const Clock& clock, qint32& mlngFlashCount)
{
    mlngFlashCount = 0;
    walkDocument(doc, view, clock, mlngFlashCount, {});
}

void scanBrowserWindow(std::shared_ptr<BrowserWindow>& gobjIEWindow, ScanView& view, const Clock& clock,
                       qint32& mlngFlashCount)
{
    if (!gobjIEWindow)
        return;
    mlngFlashCount = 0;
    const std::shared_ptr<Document> doc = gobjIEWindow->document();
    if (!doc)
        throw RuntimeError(QStringLiteral("Object variable or With block variable not set"));
    walkDocument(*doc, view, clock, mlngFlashCount, [&gobjIEWindow] { gobjIEWindow.reset(); });
}

} // namespace zv
