/*
 * Runs the download subcommand: it checks the two words and the target directory, reads the page
 * into a document, scans it into rows, then saves each row in turn through one QtTransfer.
 * ProgressLine redraws a single stderr line from the transfer's progress signal, so startMovie
 * must come before saveNewMovie and clear right after it, leaving a clean line for any error that
 * follows. Saved paths go to stdout, one per line; each row that fails is named on stderr and
 * counted, and that count decides between exit 0 and 1.
 */
#include "capturedownload.h"

#include "captureclock.h"
#include "capturelist.h"
#include "download/downloadcheck.h"
#include "download/moviesource.h"
#include "download/savemovie.h"
#include "scan/pagescan.h"
#include "transfer/qttransfer.h"
#include "zorvane/common/runtimeerror.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>

#include <cstdio>
#include <unistd.h>

namespace zv {

namespace {

// Bytes as mebibytes with one decimal: 1572864 bytes gives "1.5".
QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1);
}

// One line on a terminal, redrawn in place: which movie, a bar over its bytes
// (or over the movies when the size is not announced), the amounts.
class ProgressLine {
public:
    // shown is false when stderr is no terminal; then draw and clear never write anything.
    explicit ProgressLine(bool shown) : m_shown(shown) {}

    // Resets the amounts to nothing received and size unknown (-1), and draws at once, past the
    // 100 ms limit, so the new name shows immediately.
    void startMovie(int index, int count, const QString& name)
    {
        m_index = index;
        m_count = count;
        m_name = name;
        m_received = 0;
        m_total = -1;
        draw(true);
    }
    // A total of 0 or below counts as unknown; the bar then follows the movie count instead of the
    // bytes.
    void update(qint64 received, qint64 total)
    {
        m_received = received;
        m_total = total;
        draw(false);
    }
    // Carriage return plus erase-to-end-of-line, written only when a line was drawn, so output
    // that follows starts at the left edge.
    void clear()
    {
        if (m_shown && m_drawn)
            std::fputs("\r\033[K", stderr);
        m_drawn = false;
    }

private:
    // force skips the throttle; the first draw always passes because the clock is not yet valid.
    void draw(bool force)
    {
        if (!m_shown)
            return;
        // Redrawing costs a write to the terminal: about ten times a second.
        if (!force && m_clock.isValid() && m_clock.elapsed() < 100)
            return;
        m_clock.start();
        constexpr int width = 30;
        // Fraction done: bytes when the total is known, else movies already finished; index 2 of 4
        // gives 0.5, so 15 of the 30 marks. qMax keeps a count of 0 from dividing by zero.
        const double part = m_total > 0 ? double(m_received) / double(m_total)
                                        : double(m_index) / double(qMax(1, m_count));
        // qBound keeps the bar inside 0..30 even if more bytes arrive than announced.
        const int filled = qBound(0, int(part * width), width);
        const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
        const QString amount = m_total > 0 ? mebibytes(m_received) + QLatin1Char('/') + mebibytes(m_total) + " MiB"
                                           : mebibytes(m_received) + " MiB";
        // The index is shown from 1: the third of five movies reads "3/5".
        const QString line = QStringLiteral("\r\033[K[%1] %2/%3 %4 %5")
                                 .arg(bar)
                                 .arg(m_index + 1)
                                 .arg(m_count)
                                 .arg(m_name, amount);
        const QByteArray bytes = line.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
        m_drawn = true;
    }

    bool m_shown;
    // Tells clear whether there is a drawn line to erase.
    bool m_drawn = false;
    QElapsedTimer m_clock;
    int m_index = 0;
    int m_count = 0;
    QString m_name;
    qint64 m_received = 0;
    qint64 m_total = -1;
};

// A failure's text, empty for Saved; Failed and Cancelled pass on the save's own error, which may
// itself be empty.
QString outcomeText(const SaveResult& saved)
{
    switch (saved.outcome) {
    case SaveOutcome::Saved:
        return QString();
    case SaveOutcome::Empty:
        return QStringLiteral("the answer was empty; nothing saved");
    case SaveOutcome::Failed:
    case SaveOutcome::Cancelled:
        break;
    }
    return saved.error;
}

} // namespace

int captureDownload(const QStringList& args)
{
    const std::optional<CaptureWords> parsed = parseCaptureWords(
        args, QStringLiteral("download"), 2, QStringLiteral("usage: zorvane-capture download [--live] PAGE DIR"));
    if (!parsed)
        return ExitBadPage;
    const bool live = parsed->live;
    const QStringList words = parsed->words;
    const QString page = words.at(0);
    const QString dir = words.at(1);
    // The movies go into an existing directory; none is created.
    if (!QFileInfo(dir).isDir()) {
        printCaptureError(QStringLiteral("%1 is not a directory").arg(dir));
        return ExitBadPage;
    }

    QString error;
    const std::shared_ptr<Document> doc = openCaptureDocument(page, live, error);
    if (!doc) {
        printCaptureError(error);
        return ExitBadPage;
    }
    RowCollector movies;
    const CaptureClock clock;
    qint32 mlngFlashCount = 0;
    // A RuntimeError from the scan fails the whole page with exit 2, before any movie is fetched.
    try {
        scanDocument(*doc, movies, clock, mlngFlashCount);
    } catch (const RuntimeError& e) {
        printCaptureError(QStringLiteral("%1: %2").arg(page, e.message()));
        return ExitBadPage;
    }

    QtTransfer transfer;
    ProgressLine progress(::isatty(STDERR_FILENO) == 1);
    // Each progress signal during a save updates the line; draw then limits the actual terminal
    // writes.
    QObject::connect(&transfer, &QtTransfer::progress, [&](qint64 received, qint64 total) {
        progress.update(received, total);
    });

    const int count = int(movies.rows.size());
    int failures = 0;
    // Rows are tried in scan order; a failing row is counted and the loop carries on with the
    // next.
    for (int i = 0; i < count; ++i) {
        const MovieRow& row = movies.rows.at(i);
        const QString name = row.name.trimmed();
        QString failure;
        // Name and address are checked before any fetch, so a refused row draws no progress line.
        if (!isAcceptableFileName(name)) {
            failure = QStringLiteral("not a usable file name");
        } else if (!mayFetchMovie(row.url, doc->location())) {
            failure = localFileRefused;
        } else {
            progress.startMovie(i, count, name);
            // Never over an existing file: the movie takes the first free
            // name, and the line says which.
            const SaveResult saved = saveNewMovie(transfer, row.url, dir, name);
            progress.clear();
            failure = outcomeText(saved);
            // Only a Saved outcome with no error text is printed on stdout; continue keeps it out
            // of the failure count.
            if (failure.isEmpty() && saved.outcome == SaveOutcome::Saved) {
                const QByteArray line = saved.path.toUtf8() + '\n';
                std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                std::fflush(stdout);
                continue;
            }
            // Any other outcome without a message still counts as a failure, reported as "not
            // saved".
            if (failure.isEmpty())
                failure = QStringLiteral("not saved");
        }
        ++failures;
        printCaptureError(QStringLiteral("%1 (%2): %3").arg(name, row.url, failure));
    }
    if (failures > 0)
        printCaptureError(QStringLiteral("%1 of %2 movies not saved").arg(failures).arg(count));
    // A page that yields no movies has no failures and returns ExitOk.
    return failures == 0 ? ExitOk : ExitFailed;
}

} // namespace zv
