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

void CaptureOutput::pageListed(const QString& page, const QList<MovieRow>& rows)
{
    QByteArray out;
    for (const MovieRow& row : rows) {
        if (m_options.json) {
            const QJsonObject object{{QStringLiteral("page"), page},
                                     {QStringLiteral("name"), row.name},
                                     {QStringLiteral("address"), row.url}};
            out += QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
        } else {
            out += escapedForLine(row.name) + '\t' + escapedForLine(row.url) + '\n';
        }
    }
    const QMutexLocker lock(&m_mutex);
    ++m_counts.pagesDone;
    m_counts.movies += int(rows.size());
    writeOut(out);
    drawProgress(false);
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
        writeOut(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    }
    writeErr(error);
    drawProgress(true);
}

void CaptureOutput::movie(const MovieReport& report)
{
    const QMutexLocker lock(&m_mutex);
    ++m_counts.movies;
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

void CaptureOutput::writeOut(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return;
    clearProgress();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0)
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
