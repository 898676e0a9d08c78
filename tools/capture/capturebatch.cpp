#include "capturebatch.h"

#include "captureclock.h"
#include "capturearia2.h"
#include "capturecontext.h"
#include "capturelist.h"
#include "capturemanifest.h"
#include "captureoutput.h"
#include "pagelist.h"

#include "library/download/cookiesfile.h"
#include "library/download/downloadcheck.h"
#include "library/download/moviesource.h"
#include "library/download/savemovie.h"
#include "library/scan/pagescan.h"
#include "platform/transfer/curltransfer.h"
#include "platform/transfer/qttransfer.h"
#include "zorvane/common/lineescape.h"
#include "zorvane/common/runtimeerror.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <new>
#include <optional>

#include <algorithm>
#include <atomic>
#include <climits>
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
    PageWorker(const CaptureOptions& options, CaptureOutput& output, Manifest* manifest, HandedNames& handed,
               TakenNames& taken, const QList<Cookie>& cookies)
        : m_options(options), m_output(output), m_manifest(manifest), m_handed(handed), m_taken(taken),
          m_cookies(cookies)
    {
        // The worker's transfers (libcurl) run on its thread without an event
        // loop and keep their connections from one page and movie to the
        // next. The page engine of --live needs its event loop turning while
        // the movies arrive: QtNetwork's transfer waits in one.
        if (!options.live)
            m_pageTransfer = std::make_unique<CurlTransfer>();
        if (options.command != CaptureCommand::Download)
            return;
        if (!options.aria2.isEmpty()) {
            m_aria2 = std::make_unique<Aria2Delivery>(options.aria2, options.aria2Secret, options.dir);
            return;
        }
        auto received = [this](qint64 received, qint64) {
            m_output.received(received - m_movieReceived);
            m_movieReceived = received;
        };
        if (options.live) {
            auto transfer = std::make_unique<QtTransfer>();
            QObject::connect(transfer.get(), &QtTransfer::progress, received);
            m_transfer = std::move(transfer);
        } else {
            auto transfer = std::make_unique<CurlTransfer>();
            transfer->setProgress(received);
            m_transfer = std::move(transfer);
        }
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
        PageOpening opening;
        opening.live = m_options.live;
        opening.transfer = m_pageTransfer.get();
        opening.cookies = m_cookies;
        std::shared_ptr<Document> doc = openCaptureDocument(page, opening, error);
        if (!doc) {
            m_output.pageFailed(page, error);
            return;
        }
        // list: the rows go out as they are found.
        std::optional<PageRows> listing;
        if (m_options.command == CaptureCommand::List)
            listing.emplace(m_output, page);
        RowCollector rows(listing ? &*listing : nullptr);
        qint32 mlngFlashCount = 0;
        try {
            scanDocument(*doc, rows, m_clock, mlngFlashCount);
        } catch (const RuntimeError& e) {
            listing.reset();
            m_output.pageFailed(page, QStringLiteral("%1: %2").arg(page, e.message()));
            return;
        }
        if (listing) {
            doc.reset();
            listing->finish();
            return;
        }
        if (m_aria2)
            handOver(page, *doc, rows.rows);
        else
            save(page, *doc, rows.rows);
        m_output.pageDownloaded();
    }

private:
    // What every movie of the page is fetched with: the page (or --referer)
    // as Referer, and the cookies of the run.
    FetchContext contextFor(const Document& doc) const
    {
        FetchContext context;
        context.referer = m_options.referer.isEmpty() ? doc.location() : m_options.referer;
        context.cookies = m_cookies;
        return context;
    }

    // Why a movie of the page is not taken at all; empty when it is.
    QString refusal(const QString& name, const QString& address, const Document& doc) const
    {
        if (!isAcceptableFileName(name))
            return QStringLiteral("not a usable file name");
        if (holdsControlCharacters(name))
            return QStringLiteral("the name holds control characters");
        if (!mayFetchMovie(address, doc.location()))
            return localFileRefused;
        if (m_aria2 && !aria2::isNetworkAddress(address))
            return QStringLiteral("aria2 is handed http, https, ftp and sftp addresses only");
        return QString();
    }

    // A movie of the page and what became of it: index in the group whose
    // sync it waits for, or -1 when its report is complete.
    struct Waiting {
        MovieReport report;
        int index;
    };
    static constexpr int fetching = -2; // claimed, its fetch under way

    // The page's movies are made durable together (one sync of the file
    // system for the group, NewMovieGroup), and only then named, recorded in
    // the manifest and reported, in the page's order. A group is closed
    // early at so many movies or bytes, which bounds the files held open:
    // about 256 for all the workers together (a process may open 1024).
    void save(const QString& page, const Document& doc, const QList<MovieRow>& rows)
    {
        const int workers = m_options.jobs > 0 ? m_options.jobs : QThread::idealThreadCount();
        const int groupMovies = std::clamp(256 / std::max(1, workers), 4, 64);
        static constexpr qint64 groupBytes = qint64(64) << 20;
        NewMovieGroup group(m_options.dir, &m_taken);
        ContextTransfer transfer(*m_transfer, contextFor(doc));
        std::vector<Waiting> waiting;
        try {
            for (const MovieRow& row : rows) {
                MovieReport report(page, row.name.trimmed(), row.url);
                report.error = refusal(report.name, row.url, doc);
                const bool take = report.error.isEmpty() && claim(report, group, waiting);
                waiting.push_back({std::move(report), take ? fetching : -1});
                if (take)
                    waiting.back().index = fetchOne(transfer, waiting.back().report, group);
                if (group.size() >= groupMovies || group.heldBytes() >= groupBytes)
                    finishGroup(group, waiting);
            }
            finishGroup(group, waiting);
        } catch (...) {
            // Another worker may wait for an address this page holds.
            abandon(waiting);
            throw;
        }
    }

    // Settles the claims of movies that will never be finished.
    void abandon(std::vector<Waiting>& waiting)
    {
        for (Waiting& movie : waiting) {
            if (movie.index == -1 || !m_manifest)
                continue;
            movie.report.error = QStringLiteral("not saved: the page failed");
            m_manifest->settle(movie.report);
        }
        waiting.clear();
    }

    // Fetches the movie into the group; the index of its result there.
    int fetchOne(Transfer& transfer, MovieReport& report, NewMovieGroup& group)
    {
        m_movieReceived = 0;
        // The hash is taken as the body is written, and only for those who
        // use it: the JSON lines and the manifest.
        SaveExtras extras;
        extras.sha256 = m_options.json || m_manifest;
        // Never over an existing file: the movie takes the first free name,
        // and the report says which.
        return group.add(transfer, report.address, report.name, {}, extras);
    }

    // With a manifest, each address is saved once in a run, and not again
    // when saved whole before: true when this movie is ours to fetch, false
    // when the report already says what became of it. An address another
    // movie still holds is waited for only once this page's own claims are
    // settled (its group finished), so no two workers wait for each other.
    bool claim(MovieReport& report, NewMovieGroup& group, std::vector<Waiting>& waiting)
    {
        if (!m_manifest)
            return true;
        Manifest::Claim claimed = m_manifest->claim(report, m_options.dir, false);
        if (claimed == Manifest::Claim::Pending) {
            finishGroup(group, waiting);
            claimed = m_manifest->claim(report, m_options.dir, true);
        }
        return claimed == Manifest::Claim::Mine;
    }

    void finishGroup(NewMovieGroup& group, std::vector<Waiting>& waiting)
    {
        const std::vector<SaveResult> results = group.finish();
        for (Waiting& movie : waiting) {
            if (movie.index >= 0) {
                complete(movie.report, results.at(size_t(movie.index)));
                if (m_manifest)
                    m_manifest->settle(movie.report);
            }
            m_output.movie(movie.report);
        }
        waiting.clear();
    }

    void complete(MovieReport& report, const SaveResult& saved)
    {
        report.error = outcomeText(saved);
        if (!report.error.isEmpty())
            return;
        report.file = saved.path;
        report.bytes = saved.bytes;
        report.sha256 = saved.sha256;
        if (!m_manifest)
            return;
        QString error;
        if (!m_manifest->append({report.address, QFileInfo(saved.path).fileName(), saved.bytes, report.sha256}, error))
            report.error = QStringLiteral("saved, but not recorded: ") + error;
    }

    // Referer and Cookie for aria2, the cookies those that match the movie's address.
    static QStringList aria2Headers(const FetchContext& context, const QUrl& address)
    {
        QStringList headers;
        if (!context.referer.isEmpty())
            headers << QStringLiteral("Referer: ") + context.referer;
        const QByteArray cookie = cookieHeaderFor(address, context.cookies, QDateTime::currentSecsSinceEpoch());
        if (!cookie.isEmpty())
            headers << QStringLiteral("Cookie: ") + QString::fromUtf8(cookie);
        return headers;
    }

    void handOver(const QString& page, const Document& doc, const QList<MovieRow>& rows)
    {
        const FetchContext context = contextFor(doc);
        QList<Aria2Movie> movies;
        for (const MovieRow& row : rows) {
            const QString name = row.name.trimmed();
            const QString refused = refusal(name, row.url, doc);
            if (refused.isEmpty()) {
                Aria2Movie movie;
                movie.address = row.url;
                movie.name = m_handed.claim(name);
                movie.headers = aria2Headers(context, QUrl(row.url));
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
    TakenNames& m_taken;
    const QList<Cookie>& m_cookies;
    const CaptureClock m_clock;
    std::unique_ptr<CurlTransfer> m_pageTransfer;
    std::unique_ptr<Transfer> m_transfer;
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

bool readRunCookies(const CaptureOptions& options, QList<Cookie>& cookies)
{
    if (!options.cookiesFile)
        return true;
    QString error;
    std::optional<QList<Cookie>> read = readCookiesFile(*options.cookiesFile, QDateTime::currentSecsSinceEpoch(), error);
    if (!read) {
        printCaptureError(error);
        return false;
    }
    cookies = std::move(*read);
    return true;
}

std::optional<QString> nextPageOfRun(const CaptureOptions& options, PageList& list, CaptureOutput& output,
                                     std::atomic<bool>& onePageTaken, std::atomic<bool>& listFailed)
{
    if (!options.collection())
        return onePageTaken.exchange(true) ? std::nullopt : std::optional<QString>(options.page);
    for (;;) {
        const PageList::Next next = list.next();
        switch (next.kind) {
        case PageList::Next::Page:
            output.pageStarted();
            return next.page;
        case PageList::Next::BadLine:
            // A line that is no address fails alone, as a page that cannot be read.
            output.pageStarted();
            output.pageFailed(next.page, next.error);
            continue;
        case PageList::Next::Failed:
            listFailed = true;
            output.listFailed(next.error);
            return std::nullopt;
        case PageList::Next::End:
            return std::nullopt;
        }
    }
}

int runCapture(const CaptureOptions& options)
{
    const bool download = options.command == CaptureCommand::Download;
    // The movies go into an existing directory; none is created.
    if (download && options.aria2.isEmpty() && !QFileInfo(options.dir).isDir()) {
        printCaptureError(QStringLiteral("%1 is not a directory").arg(options.dir));
        return ExitBadPage;
    }
    // A collection's list is read as the pages are taken: it may be a pipe
    // without end.
    PageList list;
    if (options.collection()) {
        QString error;
        if (!list.open(*options.from, error)) {
            printCaptureError(error);
            return ExitBadPage;
        }
    }
    QList<Cookie> cookies;
    if (!readRunCookies(options, cookies))
        return ExitBadPage;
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

    const qint64 knownPages = options.collection() ? list.knownCount() : 1;
    CaptureOutput output(options, knownPages >= 0 ? int(qMin<qint64>(knownPages, INT_MAX)) : -1,
                         ::isatty(STDERR_FILENO) == 1);
    int jobs = options.jobs > 0 ? options.jobs : QThread::idealThreadCount();
    if (knownPages >= 0)
        jobs = int(qBound<qint64>(1, qint64(jobs), knownPages));
    // The page engine lives on this thread.
    if (options.live)
        jobs = 1;
    std::atomic<bool> onePageTaken{false};
    std::atomic<bool> listFailed{false};
    auto takePage = [&] { return nextPageOfRun(options, list, output, onePageTaken, listFailed); };
    HandedNames handed;
    TakenNames taken;
    auto work = [&] {
        PageWorker worker(options, output, manifest.get(), handed, taken, cookies);
        while (const std::optional<QString> page = takePage())
            worker.run(*page);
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
    if (listFailed || (!options.collection() && counts.pagesFailed > 0))
        return ExitBadPage;
    return counts.pagesFailed > 0 || counts.moviesFailed > 0 || output.writeFailed() ? ExitFailed : ExitOk;
}

} // namespace zv
