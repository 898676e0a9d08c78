#include "capturelist.h"
#include "capturelive.h"
#include "htmldocument/pageloader.h"
#include "htmldocument/staticdocument.h"
#include "scan/pagescan.h"
#include "zorvane/platform/runtimeerror.h"
#include <QList>
#include <cstdio>

namespace zv {

namespace {

void printError(const QString& message)
{
    const QByteArray line = "zorvane-capture: " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

// The scan's view on the command line: the rows, nothing shown.
class RowCollector : public ScanView {
public:
    struct Row {
        QString name;
        QString url;
    };
    QList<Row> rows;

    void clearRows() override { rows.clear(); }
    void setPanel1(const QString&) override {}
    void showProgress() override {}
    void setProgressMax(int) override {}
    void setProgress(int) override {}
    void hideProgress() override {}
    void addRow(const QString& name, const QString& url) override { rows.append({name, url}); }
    int rowCount() const override { return int(rows.size()); }
    void redraw() override {}
};

// One row per line: a tab or line break inside an address (ordinary characters
// to the scanner) is written percent-encoded so that the line stays whole.
QByteArray lineField(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains('\t') || bytes.contains('\n') || bytes.contains('\r'))
        bytes.replace("\t", "%09").replace("\n", "%0A").replace("\r", "%0D");
    return bytes;
}

} // namespace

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
    bool live = false;
    QStringList pages;
    for (const QString& arg : args) {
        if (arg == u"--live")
            live = true;
        else if (arg.startsWith(u"--") && arg.size() > 2) {
            printError(QStringLiteral("list: unknown option %1").arg(arg));
            return ExitBadPage;
        } else
            pages.append(arg);
    }
    if (pages.size() != 1) {
        printError(QStringLiteral("usage: zorvane-capture list [--live] PAGE"));
        return ExitBadPage;
    }

    QString error;
    const std::shared_ptr<Document> doc = openCaptureDocument(pages.first(), live, error);
    if (!doc) {
        printError(error);
        return ExitBadPage;
    }

    RowCollector rows;
    qint32 mlngFlashCount = 0;
    try {
        scanDocument(*doc, rows, clock, mlngFlashCount);
    } catch (const RuntimeError& e) {
        printError(QStringLiteral("%1: %2").arg(pages.first(), e.message()));
        return ExitBadPage;
    }

    QByteArray out;
    for (const RowCollector::Row& row : rows.rows)
        out += lineField(row.name) + '\t' + lineField(row.url) + '\n';
    if (!out.isEmpty() && std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()))
        return ExitFailed;
    return std::fflush(stdout) == 0 ? ExitOk : ExitFailed;
}

} // namespace zv
