#pragma once
#include "zorvane/platform/browser.h"
#include "zorvane/platform/clock.h"
#include "zorvane/platform/document.h"
#include <QString>
#include <memory>

namespace zv {

// What the scan shows: the movie list, status bar panel 1 and the progress
// bar. The main window implements it over lsvFlashUrl, sbFlashSTBar and
// pbFlashPB; the command line collects the rows.
class ScanView {
public:
    virtual ~ScanView() = default;
    virtual void clearRows() = 0;
    virtual void setPanel1(const QString& text) = 0;
    virtual void showProgress() = 0;
    virtual void setProgressMax(int max) = 0; // the minimum stays 0
    virtual void setProgress(int value) = 0;
    virtual void hideProgress() = 0;
    // Appends a row, check box clear: text = name, sub-item 1 and tag = url.
    virtual void addRow(const QString& name, const QString& url) = 0;
    virtual int rowCount() const = 0;
    virtual void redraw() = 0;
};

// A candidate fragment of markup for the source-attribute scanner.
struct ScanFragment {
    QString text;
    // Taken from an OBJECT's inner markup, where the serializer escaped the
    // attribute values ("&amp;", "&quot;"); an EMBED's src is raw.
    bool escaped = false;
};

// The fragment element index of doc contributes: the OBJECT's inner markup
// (as is when it holds "EMBED ", else with its MOVIE ... VALUE rewritten to
// " src"), or "src=" + the quoted src + ">" for an EMBED; empty for anything
// else.
ScanFragment candidateFragment(const Document& doc, int index);

// Whether a fragment names a Flash movie: ".SWF", "SHOCKWAVE" or "FLASH" in
// any case.
bool isFlashFragment(const QString& fragment);

// Extracts the fragment's source value, resolves it against the document's
// address (and its base address) and adds one row named by the clock with
// mlngFlashCount + 1. False, and nothing added, when there is no address.
bool subGetSrc(const ScanFragment& fragment, const Document& doc, ScanView& view, const Clock& clock,
               qint32& mlngFlashCount);

// The scan of a document already taken: resets mlngFlashCount, clears the
// list and panel 1, walks document.all with the progress bar, hides the bar,
// reports the count in panel 1 and redraws. A zv::RuntimeError from the
// document stops it where it is: the rows so far stay, the bar stays shown and
// panel 1 stays empty.
void scanDocument(const Document& doc, ScanView& view, const Clock& clock, qint32& mlngFlashCount);

// cmdDown_Click of the main window: nothing at all without gobjIEWindow;
// otherwise the scan of its current document, releasing gobjIEWindow right
// after the walk (before the bar is hidden). Errors as scanDocument.
void scanBrowserWindow(std::shared_ptr<BrowserWindow>& gobjIEWindow, ScanView& view, const Clock& clock,
                       qint32& mlngFlashCount);

} // namespace zv
