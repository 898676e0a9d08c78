#pragma once
#include "captureoptions.h"
#include "captureprogress.h"
#include "library/core/movierow.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <optional>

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

    // list: the rows of a page, written together.
    void pageListed(const QString& page, const QList<MovieRow>& rows);
    // download: the page was read and all its movies dealt with.
    void pageDownloaded();
    void pageFailed(const QString& page, const QString& error);
    void movie(const MovieReport& report);
    // Movie bytes arrived (counted for the progress line).
    void received(qint64 bytes);

    // Clears the progress line; for a collection, writes the summary line.
    void finish();

    CaptureCounts counts() const;
    bool writeFailed() const;

    // The JSON line of a movie.
    static QByteArray movieJson(const MovieReport& report);

private:
    void writeOut(const QByteArray& bytes);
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
};

// The columns of the terminal on stderr (80 when it does not say).
int terminalColumns();

} // namespace zv
