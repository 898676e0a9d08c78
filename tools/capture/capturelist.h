#pragma once
#include "library/core/movierow.h"
#include "library/scan/pagescan.h"
#include "zorvane/common/cookies.h"
#include "zorvane/platform/document.h"
#include <QList>
#include <QStringList>
#include <QStringView>
#include <memory>
#include <string>

namespace zv {

class CurlTransfer;
class PageRows;

// Exit statuses of the command line.
enum CaptureExit : int { ExitOk = 0, ExitFailed = 1, ExitBadPage = 2 };

// text as UTF-8 for one field of a line on a terminal: the bytes of control
// characters (U+0000 to U+001F, U+007F, U+0080 to U+009F; so tabs, line
// breaks and ESC too) percent-encoded as %XX, everything else as it is. An
// address never holds those raw, so an address comes out unchanged.
QByteArray escapedForLine(const QString& text);
// The same, appended to out.
void appendForLine(std::string& out, QStringView text);

// One line on stderr: "zorvane-capture: " + message, control characters
// percent-encoded.
void printCaptureError(const QString& message);

// The scan's view on the command line: the rows, nothing shown. Kept in
// rows, or given to a page's listing as they are found (none kept).
class RowCollector : public ScanView {
public:
    RowCollector() = default;
    explicit RowCollector(PageRows* listing) : m_listing(listing) {}

    QList<MovieRow> rows;

    void clearRows() override
    {
        rows.clear();
        m_count = 0;
    }
    void setPanel1(const QString&) override {}
    void showProgress() override {}
    void setProgressMax(int) override {}
    void setProgress(int) override {}
    void hideProgress() override {}
    void addRow(const QString& name, const QString& url) override;
    int rowCount() const override { return m_count; }
    void redraw() override {}

private:
    PageRows* m_listing = nullptr;
    int m_count = 0;
};

// How openCaptureDocument reads a page.
struct PageOpening {
    // Through the page engine (the application object must then be a
    // QApplication made after prepareLiveEngine()), else parsed from its bytes.
    bool live = false;
    // Reads the page when given (one per worker keeps its connections between
    // pages).
    CurlTransfer* transfer = nullptr;
    // A big page is parsed in parts, which keeps only what the scan reads of
    // it; wholeMarkup keeps every element's markup (innerHTML of any element),
    // at the memory of the page's whole tree.
    bool wholeMarkup = false;
    // The run's cookies: an http(s) page is asked for with those that match
    // its address (not through the page engine, which has its own).
    QList<Cookie> cookies;
};

// Reads PAGE (an http(s) address, a file address or a path) into a document.
// nullptr, with a one-line error, when the page cannot be read.
std::shared_ptr<Document> openCaptureDocument(const QString& page, const PageOpening& opening, QString& error);

} // namespace zv
