/*
 * Serializes every stdout and stderr write of a run behind one mutex, so threads reading pages and
 * saving movies never interleave their lines. A page's list rows gather in its PageRows and go out
 * through writeRows. The first page to write holds stdout, and other pages that end meanwhile
 * queue their whole text in m_pagesWaiting until it finishes or is destroyed. Each write first
 * erases the progress line, which drawProgress redraws afterwards from m_counts.
 */
#include "captureoutput.h"
#include "capturelist.h"

#include <QJsonDocument>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zv {

int terminalColumns()
{
    struct winsize size {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

CaptureOutput::CaptureOutput(const CaptureOptions& options, int pageCount, bool progressShown)
    : m_options(options), m_progressShown(progressShown)
{
    // A negative count means a stream, so pages start at zero and pageStarted adds one per page.
    m_pagesKnown = pageCount >= 0;
    m_counts.pages = qMax(pageCount, 0);
    m_runClock.start();
}

void CaptureOutput::pageStarted()
{
    const QMutexLocker lock(&m_mutex);
    if (!m_pagesKnown)
        ++m_counts.pages;
}

void CaptureOutput::listFailed(const QString& error)
{
    const QMutexLocker lock(&m_mutex);
    writeErr(error);
    drawProgress(true);
}

QByteArray CaptureOutput::movieJson(const MovieReport& report)
{
    QJsonObject object{{QStringLiteral("page"), report.page},
                       {QStringLiteral("name"), report.name},
                       {QStringLiteral("address"), report.address}};
    if (!report.file.isEmpty())
        object.insert(QStringLiteral("file"), report.file);
    if (report.bytes >= 0)
        object.insert(QStringLiteral("bytes"), report.bytes);
    if (!report.sha256.isEmpty())
        object.insert(QStringLiteral("sha256"), QString::fromLatin1(report.sha256));
    if (report.skipped)
        object.insert(QStringLiteral("skipped"), true);
    if (report.aria2)
        object.insert(QStringLiteral("aria2"), *report.aria2);
    if (report.archive)
        object.insert(QStringLiteral("archive"), *report.archive);
    if (!report.error.isEmpty())
        object.insert(QStringLiteral("error"), report.error);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

PageRows::PageRows(CaptureOutput& output, const QString& page) : m_output(output), m_page(page) {}

PageRows::~PageRows()
{
    if (!m_finished)
        m_output.releaseRows(*this);
}

void PageRows::add(const QString& name, const QString& address)
{
    ++m_rows;
    if (m_output.m_options.json) {
        const QJsonObject object{{QStringLiteral("page"), m_page},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("address"), address}};
        m_pending += QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
        m_pending += '\n';
    } else {
        // Text rows are the name, a tab, then the address, each passed through appendForLine.
        appendForLine(m_pending, name);
        m_pending += '\t';
        appendForLine(m_pending, address);
        m_pending += '\n';
    }
    // Written in pieces of some 64 KiB: few writes, little held.
    if (m_pending.size() >= 64 * 1024)
        m_output.writeRows(*this, false);
}

void PageRows::finish()
{
    m_finished = true;
    m_output.writeRows(*this, true);
}

void CaptureOutput::writeRows(PageRows& rows, bool last)
{
    const QMutexLocker lock(&m_mutex);
    // The first page to write holds stdout until its last piece. Another page's earlier pieces
    // stay in its own m_pending and keep growing, and its last piece moves whole into
    // m_pagesWaiting, so the rows of two pages never mix.
    if (m_rowsWriter == nullptr || m_rowsWriter == &rows) {
        m_rowsWriter = &rows;
        writeOut(rows.m_pending.data(), rows.m_pending.size());
        rows.m_pending.clear();
    } else if (last) {
        m_pagesWaiting.push_back(std::move(rows.m_pending));
        rows.m_pending = std::string();
    }
    if (!last)
        return;
    // Only the last piece counts the page and its rows; an earlier flush changes no counts.
    ++m_counts.pagesDone;
    m_counts.movies += int(rows.m_rows);
    // Giving stdout back flushes the queued pages in the order they finished, and the next page to
    // write holds it afresh.
    if (m_rowsWriter == &rows) {
        m_rowsWriter = nullptr;
        for (const std::string& page : m_pagesWaiting)
            writeOut(page.data(), page.size());
        m_pagesWaiting.clear();
    }
    drawProgress(false);
}

// Reached from a PageRows destroyed without finish(). Rows it already wrote stay written, the
// queued pages go out, and the page is not counted done.
void CaptureOutput::releaseRows(const PageRows& rows)
{
    const QMutexLocker lock(&m_mutex);
    if (m_rowsWriter != &rows)
        return;
    m_rowsWriter = nullptr;
    for (const std::string& page : m_pagesWaiting)
        writeOut(page.data(), page.size());
    m_pagesWaiting.clear();
}

void CaptureOutput::pageDownloaded()
{
    const QMutexLocker lock(&m_mutex);
    ++m_counts.pagesDone;
    drawProgress(false);
}

void CaptureOutput::pageFailed(const QString& page, const QString& error)
{
    const QMutexLocker lock(&m_mutex);
    ++m_counts.pagesDone;
    ++m_counts.pagesFailed;
    if (m_options.json) {
        const QJsonObject object{{QStringLiteral("page"), page}, {QStringLiteral("error"), error}};
        const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        // Not in the middle of another page's rows.
        if (m_rowsWriter)
            m_pagesWaiting.push_back(line.toStdString());
        else
            writeOut(line);
    }
    writeErr(error);
    drawProgress(true);
}

void CaptureOutput::movie(const MovieReport& report)
{
    const QMutexLocker lock(&m_mutex);
    ++m_counts.movies;
    // An error outweighs skipped: a skipped movie with an error is counted as failed only.
    if (!report.error.isEmpty())
        ++m_counts.moviesFailed;
    else if (report.skipped)
        ++m_counts.moviesSkipped;
    else
        ++m_counts.moviesSaved;
    if (m_options.json)
        writeOut(movieJson(report));
    else if (report.error.isEmpty() && !report.skipped)
        writeOut(escapedForLine(report.file) + '\n'); // a path aria2 names may hold anything
    if (!report.error.isEmpty())
        writeErr(QStringLiteral("%1 (%2): %3").arg(report.name, report.address, report.error));
    drawProgress(false);
}

void CaptureOutput::received(qint64 bytes)
{
    const QMutexLocker lock(&m_mutex);
    m_counts.bytes += bytes;
    drawProgress(false);
}

void CaptureOutput::notice(const QString& message)
{
    const QMutexLocker lock(&m_mutex);
    writeErr(message);
    drawProgress(true);
}

void CaptureOutput::finish()
{
    const QMutexLocker lock(&m_mutex);
    clearProgress();
    if (!m_options.collection()) {
        // The one-page form says only what went wrong, as it always has.
        if (m_options.command != CaptureCommand::List && m_counts.moviesFailed > 0)
            printCaptureError(QStringLiteral("%1 of %2 movies not saved").arg(m_counts.moviesFailed).arg(m_counts.movies));
        return;
    }
    printCaptureError(summaryText(m_counts, m_options.command != CaptureCommand::List,
                                  double(m_runClock.elapsed()) / 1000.0));
}

CaptureCounts CaptureOutput::counts() const
{
    const QMutexLocker lock(&m_mutex);
    return m_counts;
}

bool CaptureOutput::writeFailed() const
{
    const QMutexLocker lock(&m_mutex);
    return m_writeFailed;
}

// A failed write or flush sets m_writeFailed and the run goes on; callers read it through
// writeFailed().
void CaptureOutput::writeOut(const char* bytes, std::size_t size)
{
    if (size == 0)
        return;
    clearProgress();
    if (std::fwrite(bytes, 1, size, stdout) != size || std::fflush(stdout) != 0)
        m_writeFailed = true;
}

void CaptureOutput::writeErr(const QString& message)
{
    clearProgress();
    printCaptureError(message);
}

void CaptureOutput::clearProgress()
{
    if (m_drawn) {
        // A carriage return and erase-to-end-of-line wipe the drawn line, so the next output
        // starts at column one.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }
    m_drawn = false;
}

void CaptureOutput::drawProgress(bool force)
{
    if (!m_progressShown)
        return;
    // Redrawing costs a write to the terminal: about ten times a second.
    if (!force && m_drawn && m_drawClock.isValid() && m_drawClock.elapsed() < 100)
        return;
    m_drawClock.start();
    // One column short of the width, so the line never wraps.
    const QString text = progressText(m_counts, m_options.command != CaptureCommand::List,
                                      double(m_runClock.elapsed()) / 1000.0, terminalColumns() - 1);
    const QByteArray line = "\r\033[K" + text.toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

} // namespace zv
