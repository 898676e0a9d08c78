#pragma once
#include "captureoptions.h"
#include "captureprogress.h"
#include "library/core/movierow.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <optional>
#include <string>
#include <vector>

namespace zv {

// How one movie of a download ended.
struct MovieReport {
    MovieReport(const QString& page, const QString& name, const QString& address)
        : page(page), name(name), address(address)
    {
    }
    QString page;
    QString name;
    QString address;
    QString file;       // where it is: saved, skipped, or where aria2 put it
    qint64 bytes = -1;  // its size; -1 when not known
    QByteArray sha256;  // hex; empty when not known (handed to aria2)
    QString error;      // empty when the movie is saved
    bool skipped = false; // already saved whole by an earlier run
    std::optional<QJsonObject> aria2; // aria2's gid and status
    std::optional<QJsonObject> archive; // archive: the movie's requests, bytes and seconds
};

class CaptureOutput;

// list: one page's rows on stdout as the scan finds them, so that a page of a
// million movies is never held whole. A page's rows stay together: the first
// page with rows to write holds stdout until it ends, and a page that ends
// meanwhile waits, whole, for it. Rows not yet written when the page is
// dropped without finish() (it failed) are not written.
class PageRows {
public:
    PageRows(CaptureOutput& output, const QString& page);
    ~PageRows();
    PageRows(const PageRows&) = delete;
    PageRows& operator=(const PageRows&) = delete;

    void add(const QString& name, const QString& address);
    // All rows found: the rest goes out (or waits) and the page is counted.
    void finish();

private:
    friend class CaptureOutput;
    CaptureOutput& m_output;
    const QString m_page;
    std::string m_pending; // formatted rows not written yet
    qint64 m_rows = 0;
    bool m_finished = false;
};

// Everything a run writes, from any of its threads: the rows or saved paths
// (or JSON lines) on stdout, each page's or movie's failure on stderr, and on
// a terminal the progress line, redrawn in place below them.
class CaptureOutput {
public:
    // pageCount -1: not known before the list ends (a stream); the pages are
    // counted as they start.
    CaptureOutput(const CaptureOptions& options, int pageCount, bool progressShown);

    // A page was taken from the list.
    void pageStarted();
    // The list could not be read on: no more pages come.
    void listFailed(const QString& error);

    // download: the page was read and all its movies dealt with.
    void pageDownloaded();
    void pageFailed(const QString& page, const QString& error);
    void movie(const MovieReport& report);
    // Movie bytes arrived (counted for the progress line).
    void received(qint64 bytes);
    // A line on stderr that is no failure (a file replaced).
    void notice(const QString& message);

    // Clears the progress line; for a collection, writes the summary line.
    void finish();

    CaptureCounts counts() const;
    bool writeFailed() const;

    // The JSON line of a movie.
    static QByteArray movieJson(const MovieReport& report);

private:
    friend class PageRows;
    // The page's pending rows out when stdout is free or already its own;
    // else kept (last: kept whole until stdout is free).
    void writeRows(PageRows& rows, bool last);
    // The page no longer holds stdout: pages that ended meanwhile go out.
    void releaseRows(const PageRows& rows);
    void writeOut(const char* bytes, std::size_t size);
    void writeOut(const QByteArray& bytes) { writeOut(bytes.constData(), std::size_t(bytes.size())); }
    void writeErr(const QString& message);
    void clearProgress();
    void drawProgress(bool force);

    const CaptureOptions& m_options;
    const bool m_progressShown;
    mutable QMutex m_mutex;
    CaptureCounts m_counts;
    QElapsedTimer m_runClock;
    QElapsedTimer m_drawClock;
    bool m_pagesKnown = true;
    bool m_drawn = false;
    bool m_writeFailed = false;
    const PageRows* m_rowsWriter = nullptr; // the page that holds stdout, if any
    std::vector<std::string> m_pagesWaiting; // ended pages' rows, for when stdout is free
};

// The columns of the terminal on stderr (80 when it does not say).
int terminalColumns();

} // namespace zv
