#include "capturebatch.h"

#include "captureclock.h"
#include "capturearia2.h"
#include "capturelist.h"
#include "capturemanifest.h"
#include "captureoutput.h"
#include "pagelist.h"

#include "download/downloadcheck.h"
#include "download/moviesource.h"
#include "download/savemovie.h"
#include "scan/pagescan.h"
#include "transfer/qttransfer.h"
#include "zorvane/common/runtimeerror.h"

#include <QFileInfo>
#include <QThread>
#include <new>

#include <atomic>
#include <memory>
#include <unistd.h>

namespace zv {

namespace {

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
    return saved.error.isEmpty() ? QStringLiteral("not saved") : saved.error;
}

// Reads pages and deals with their movies, on the thread it was made on.
class PageWorker {
public:
    PageWorker(const CaptureOptions& options, CaptureOutput& output, Manifest* manifest, HandedNames& handed)
        : m_options(options), m_output(output), m_manifest(manifest), m_handed(handed)
    {
        if (options.command != CaptureCommand::Download)
            return;
        if (!options.aria2.isEmpty()) {
            m_aria2 = std::make_unique<Aria2Delivery>(options.aria2, options.aria2Secret, options.dir);
            return;
        }
        m_transfer = std::make_unique<QtTransfer>();
        QObject::connect(m_transfer.get(), &QtTransfer::progress, [this](qint64 received, qint64) {
            m_output.received(received - m_movieReceived);
            m_movieReceived = received;
        });
    }

    // A page for which memory runs out fails alone.
    void run(const QString& page)
    {
        try {
            runPage(page);
        } catch (const std::bad_alloc&) {
            m_output.pageFailed(page, QStringLiteral("%1: out of memory reading the page").arg(page));
        }
    }

private:
    void runPage(const QString& page)
    {
        QString error;
        std::shared_ptr<Document> doc = openCaptureDocument(page, m_options.live, error);
        if (!doc) {
            m_output.pageFailed(page, error);
            return;
        }
        RowCollector rows;
        qint32 mlngFlashCount = 0;
        try {
            scanDocument(*doc, rows, m_clock, mlngFlashCount);
        } catch (const RuntimeError& e) {
            m_output.pageFailed(page, QStringLiteral("%1: %2").arg(page, e.message()));
            return;
        }
        if (m_options.command == CaptureCommand::List) {
            doc.reset(); // the parsed page is not needed to print its rows
            m_output.pageListed(page, rows.rows);
            return;
        }
        if (m_aria2)
            handOver(page, *doc, rows.rows);
        else
            save(page, *doc, rows.rows);
        m_output.pageDownloaded();
    }

private:
    // Why a movie of the page is not taken at all; empty when it is.
    QString refusal(const QString& name, const QString& address, const Document& doc) const
    {
        if (!isAcceptableFileName(name))
            return QStringLiteral("not a usable file name");
        if (!mayFetchMovie(address, doc.location()))
            return localFileRefused;
        if (m_aria2 && !aria2::isNetworkAddress(address))
            return QStringLiteral("aria2 is handed http, https, ftp and sftp addresses only");
        return QString();
    }

    void save(const QString& page, const Document& doc, const QList<MovieRow>& rows)
    {
        for (const MovieRow& row : rows) {
            MovieReport report(page, row.name.trimmed(), row.url);
            report.error = refusal(report.name, row.url, doc);
            if (report.error.isEmpty())
                saveOne(report);
            m_output.movie(report);
        }
    }

    void saveOne(MovieReport& report)
    {
        if (m_manifest) {
            if (const std::optional<ManifestEntry> saved = m_manifest->savedWhole(report.address)) {
                report.skipped = true;
                report.file = movieTargetPath(m_options.dir, saved->file);
                report.bytes = saved->bytes;
                report.sha256 = saved->sha256;
                return;
            }
        }
        // Never over an existing file: the movie takes the first free name,
        // and the report says which.
        m_movieReceived = 0;
        const SaveResult saved = saveNewMovie(*m_transfer, report.address, m_options.dir, report.name);
        report.error = outcomeText(saved);
        if (!report.error.isEmpty())
            return;
        report.file = saved.path;
        report.bytes = saved.bytes;
        report.sha256 = fileSha256(saved.path).value_or(QByteArray());
        if (!m_manifest)
            return;
        QString error;
        if (report.sha256.isEmpty())
            report.error = QStringLiteral("saved, but it could not be read back for the manifest");
        else if (!m_manifest->append({report.address, QFileInfo(saved.path).fileName(), saved.bytes, report.sha256}, error))
            report.error = QStringLiteral("saved, but not recorded: ") + error;
    }

    void handOver(const QString& page, const Document& doc, const QList<MovieRow>& rows)
    {
        QList<Aria2Movie> movies;
        for (const MovieRow& row : rows) {
            const QString name = row.name.trimmed();
            const QString refused = refusal(name, row.url, doc);
            if (refused.isEmpty()) {
                Aria2Movie movie;
                movie.address = row.url;
                movie.name = m_handed.claim(name);
                movies.append(movie);
                continue;
            }
            MovieReport report(page, name, row.url);
            report.error = refused;
            m_output.movie(report);
        }
        m_aria2->deliver(movies);
        for (const Aria2Movie& movie : movies) {
            MovieReport report(page, movie.name, movie.address);
            report.file = movie.file;
            report.bytes = movie.bytes;
            report.error = movie.error;
            report.aria2 = movie.json();
            if (movie.error.isEmpty() && movie.bytes > 0)
                m_output.received(movie.bytes);
            m_output.movie(report);
        }
    }

    const CaptureOptions& m_options;
    CaptureOutput& m_output;
    Manifest* m_manifest;
    HandedNames& m_handed;
    const CaptureClock m_clock;
    std::unique_ptr<QtTransfer> m_transfer;
    std::unique_ptr<Aria2Delivery> m_aria2;
    qint64 m_movieReceived = 0;
};

// aria2 answers and takes the secret; else the exit status, after a one-line error.
std::optional<int> checkAria2(const CaptureOptions& options)
{
    Aria2Delivery delivery(options.aria2, options.aria2Secret, options.dir);
    const aria2::Aria2Rpc::Outcome probe = delivery.probe();
    const QString where = options.aria2.toDisplayString(QUrl::RemoveUserInfo);
    switch (probe.failure) {
    case aria2::Aria2Rpc::Failure::None:
        return std::nullopt;
    case aria2::Aria2Rpc::Failure::Unauthorized:
        printCaptureError(QStringLiteral("the aria2 at %1 refused the secret; give its secret with "
                                         "--aria2-secret-file, ZORVANE_ARIA2_SECRET or --aria2-secret")
                              .arg(where));
        return ExitBadPage;
    case aria2::Aria2Rpc::Failure::NotListening:
        printCaptureError(QStringLiteral("nothing answers at %1 (%2); is aria2 running there with --enable-rpc?")
                              .arg(where, probe.error));
        return ExitFailed;
    case aria2::Aria2Rpc::Failure::Error:
        break;
    }
    printCaptureError(QStringLiteral("%1 does not answer as aria2's JSON-RPC: %2").arg(where, probe.error));
    return ExitFailed;
}

} // namespace

int runCapture(const CaptureOptions& options)
{
    const bool download = options.command == CaptureCommand::Download;
    // The movies go into an existing directory; none is created.
    if (download && options.aria2.isEmpty() && !QFileInfo(options.dir).isDir()) {
        printCaptureError(QStringLiteral("%1 is not a directory").arg(options.dir));
        return ExitBadPage;
    }
    QStringList pages{options.page};
    if (options.collection()) {
        QString error;
        const std::optional<QStringList> listed = readPageList(*options.from, error);
        if (!listed) {
            printCaptureError(error);
            return ExitBadPage;
        }
        pages = *listed;
    }
    std::unique_ptr<Manifest> manifest;
    if (options.resume) {
        manifest = std::make_unique<Manifest>();
        QString error;
        if (!manifest->open(options.dir, error)) {
            printCaptureError(error);
            return ExitBadPage;
        }
    }
    if (download && !options.aria2.isEmpty()) {
        if (const std::optional<int> exit = checkAria2(options))
            return *exit;
    }

    CaptureOutput output(options, int(pages.size()), ::isatty(STDERR_FILENO) == 1);
    int jobs = options.jobs > 0 ? options.jobs : QThread::idealThreadCount();
    jobs = qBound(1, jobs, int(pages.size()));
    // The page engine lives on this thread.
    if (options.live)
        jobs = 1;
    std::atomic<int> next{0};
    HandedNames handed;
    auto work = [&] {
        PageWorker worker(options, output, manifest.get(), handed);
        for (int i = next++; i < pages.size(); i = next++)
            worker.run(pages.at(i));
    };
    if (jobs == 1) {
        work();
    } else {
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < jobs; ++i) {
            threads.emplace_back(QThread::create(work));
            threads.back()->start();
        }
        for (const auto& thread : threads)
            thread->wait();
    }
    output.finish();

    const CaptureCounts counts = output.counts();
    if (!options.collection() && counts.pagesFailed > 0)
        return ExitBadPage;
    return counts.pagesFailed > 0 || counts.moviesFailed > 0 || output.writeFailed() ? ExitFailed : ExitOk;
}

} // namespace zv
