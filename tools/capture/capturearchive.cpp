#include "capturearchive.h"
#include "capturebatch.h"

#include "capturelist.h"
#include "capturemovieparams.h"
#include "captureoutput.h"
#include "pagelist.h"

#include "library/archive/archive.h"
#include "library/archive/archivefolder.h"
#include "library/download/cookiesfile.h"
#include "platform/player/routedplayer.h"
#include "library/scan/pagescan.h"
#include "platform/transfer/curltransfer.h"
#include "zorvane/common/runtimeerror.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <climits>
#include <deque>
#include <memory>
#include <unistd.h>

namespace zv {

namespace {

// The scan's clock names rows; the archive does not use the names.
class ArchiveClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// One movie of a page, to be archived.
struct MovieJob {
    QString page;
    QUrl movie;
    MovieParameters parameters;
    FetchContext context;
};

// What one fetch brought.
struct Fetched {
    bool ok = false;
    int status = 0;       // the HTTP status; 0 when no answer came
    QByteArray type;
    QByteArray body;      // the resource, when ok
    QString error;
};

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Fetches one address at a time on a thread of its own (libcurl waits on the
// calling thread), and hands each result back on the archiver's thread. The
// workers of a movie share one count of the body bytes under way and taken,
// so that together they stop at the bytes a movie may fetch.
class FetchWorker : public QObject {
public:
    explicit FetchWorker(std::shared_ptr<std::atomic<qint64>> movieBytes) : m_movieBytes(std::move(movieBytes))
    {
        m_transfer.setDeadline(std::chrono::seconds(archiveMovieFetchSeconds));
        m_transfer.setMaxBodyBytes(archiveMaxBytes);
    }

    // On the worker's thread.
    void fetch(const QString& key, const QUrl& url, const FetchContext& context,
               const std::function<void(QString, Fetched)>& deliver)
    {
        Fetched fetched;
        if (m_stopping) {
            fetched.error = QStringLiteral("not fetched: the movie's time was up");
            deliver(key, fetched);
            return;
        }
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        qint64 counted = 0;
        bool overBudget = false;
        m_transfer.setProgress([&](qint64 received, qint64) {
            const qint64 more = received - counted;
            counted = received;
            if (m_movieBytes->fetch_add(more) + more > archiveMaxBytes && !overBudget) {
                overBudget = true;
                m_transfer.cancel();
            }
        });
        const FetchResult result = m_transfer.fetch(url.toString(QUrl::FullyEncoded), sink, context);
        m_transfer.setProgress({});
        fetched.ok = result.ok() && !overBudget;
        fetched.status = result.httpStatus;
        if (fetched.ok && fetched.status == 0)
            fetched.status = 200; // an answer without a status line of its own
        fetched.type = result.contentType.toLatin1();
        fetched.error = overBudget ? QStringLiteral("past the %1 MiB a movie may fetch; not saved").arg(archiveMaxBytes >> 20)
                                   : result.error;
        if (fetched.ok)
            fetched.body = sink.buffer();
        else
            m_movieBytes->fetch_sub(counted); // what was not taken does not count
        deliver(key, fetched);
    }

    // From any thread: no further fetch, and the one under way ends.
    void stop()
    {
        m_stopping = true;
        m_transfer.cancel();
    }

private:
    CurlTransfer m_transfer;
    std::shared_ptr<std::atomic<qint64>> m_movieBytes;
    std::atomic<bool> m_stopping{false};
};

// How many addresses of one movie are fetched at once.
constexpr int fetchersPerMovie = 3;

// The state of a whole run, shared by the movies: the folder, the index, and
// the addresses already recorded (each is saved and recorded once).
struct ArchiveRunState {
    const CaptureOptions& options;
    archive::ArchiveFolder folder;
    CaptureOutput& output;
    QSet<QString> recorded;
};

// One movie: plays it in a routed player and answers every request it makes
// by fetching it, saving and recording each address once. Lives on the GUI
// thread; fetches on worker threads.
class MovieArchiver : public QObject, public PlayerResources {
public:
    MovieArchiver(ArchiveRunState& run, MovieJob job) : m_run(run), m_job(std::move(job))
    {
        m_rootKey = movieKey(m_job.movie);
        auto movieBytes = std::make_shared<std::atomic<qint64>>(0);
        for (int i = 0; i < fetchersPerMovie; ++i) {
            auto* worker = new FetchWorker(movieBytes);
            auto thread = std::make_unique<QThread>();
            worker->moveToThread(thread.get());
            QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
            thread->start();
            m_workers.push_back(worker);
            m_threads.push_back(std::move(thread));
        }
        m_tick.setInterval(200);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { check(); });
    }

    ~MovieArchiver() override
    {
        stopFetching();
        delete m_player; // never from within its own signals: finish() only hides it
    }

    std::function<void()> onFinished;

    void start()
    {
        m_runClock.start();
        m_sinceActivity.start();
        m_player = new RoutedPlayer(*this);
        QObject::connect(m_player, &RoutedPlayer::failedToPlay, this, [this](const QString& why) {
            // A movie saved whole is archived as the server gave it, played or
            // not; one that never arrived fails.
            if (!m_rootFile.isEmpty())
                m_run.output.notice(QStringLiteral("%1: saved, but the player could not play it: %2").arg(m_rootKey, why));
            else if (m_movieError.isEmpty())
                m_movieError = why;
            finish(QStringLiteral("failed"));
        });
        QObject::connect(m_player, &RoutedPlayer::firstFrame, this, [this] { m_firstFrame = true; });
        const QSize size = playerSize();
        QWidget* widget = m_player->widget();
        widget->resize(size);
        widget->show(); // offscreen: the movie's frames run only while it draws
        m_player->play(m_job.movie, m_job.parameters.flashvars, size);
        m_tick.start();
    }

    void answer(const PlayerRequest& request, std::function<void(PlayerAnswer)> done) override
    {
        PlayerAnswer none;
        none.status = 0;
        if (m_ended) {
            done(none);
            return;
        }
        m_sinceActivity.restart();
        ++m_requests;
        if (!isWebAddress(request.url)) {
            ++m_refused; // a movie reads no local file and no other scheme here
            done(none);
            return;
        }
        const QString key = movieKey(request.url);
        // The player asks for the movie itself first, in the form its page
        // wrote the address, which may differ from the page's in its escapes.
        if (m_requests == 1 && key != m_rootKey)
            m_rootKey = key;
        if (const auto cached = m_answers.constFind(key); cached != m_answers.constEnd()) {
            done(*cached);
            return;
        }
        if (const auto waiting = m_waiting.find(key); waiting != m_waiting.end()) {
            waiting->append(std::move(done));
            return;
        }
        if (m_requests > archiveMaxRequests) {
            m_requestLimitHit = true;
            done(none);
            return;
        }
        m_waiting.insert(key, {std::move(done)});
        m_urls.insert(key, request.url);
        ++m_inFlight;
        QPointer<MovieArchiver> self(this);
        auto deliver = [self](QString key, Fetched fetched) {
            // Back on the archiver's thread; dropped when it is gone.
            QMetaObject::invokeMethod(
                self.data(),
                [self, key, fetched] {
                    if (self)
                        self->fetched(key, fetched);
                },
                Qt::QueuedConnection);
        };
        // Each worker in turn: a slow address holds up the ones after it on its worker only.
        FetchWorker* worker = m_workers.at(size_t(m_nextWorker++ % m_workers.size()));
        const QUrl url = request.url;
        const FetchContext context = m_job.context;
        QMetaObject::invokeMethod(
            worker, [worker, key, url, context, deliver] { worker->fetch(key, url, context, deliver); },
            Qt::QueuedConnection);
    }

private:
    QSize playerSize() const
    {
        bool wOk = false, hOk = false;
        const int w = m_job.parameters.width.trimmed().toInt(&wOk);
        const int h = m_job.parameters.height.trimmed().toInt(&hOk);
        if (wOk && hOk && w > 0 && h > 0 && w <= 4000 && h <= 4000)
            return QSize(w, h);
        return QSize(550, 400);
    }

    void fetched(const QString& key, const Fetched& fetched)
    {
        if (m_ended)
            return;
        --m_inFlight;
        m_sinceActivity.restart();
        m_bytes += fetched.body.size();
        m_run.output.received(fetched.body.size());
        if (fetched.ok)
            ++m_fetchedOk;
        const QUrl url = m_urls.value(key);
        record(key, url, fetched);

        PlayerAnswer answer;
        answer.status = fetched.status;
        answer.contentType = fetched.type;
        if (fetched.ok)
            answer.body = fetched.body;
        else if (fetched.status >= 200 && fetched.status < 300)
            answer.status = 0; // cut short: the movie gets no part of it
        m_answers.insert(key, answer);
        const QList<std::function<void(PlayerAnswer)>> waiting = m_waiting.take(key);
        if (key == m_rootKey) {
            m_rootAnswered = true;
            m_playClock.start();
            if (!fetched.ok)
                m_movieError = fetched.error.isEmpty() ? QStringLiteral("not fetched") : fetched.error;
        }
        for (const auto& done : waiting)
            done(answer);
        if (key == m_rootKey && !fetched.ok)
            finish(QStringLiteral("failed"));
    }

    // The address's line of the index, and its file when it answered.
    void record(const QString& key, const QUrl& url, const Fetched& fetched)
    {
        if (m_run.recorded.contains(key))
            return; // recorded by an earlier request of the run
        m_run.recorded.insert(key);
        archive::ResourceRecord record;
        record.url = key;
        record.status = fetched.status;
        record.type = QString::fromLatin1(fetched.type);
        record.loadedBy = key == m_rootKey ? m_job.page : movieKey(m_job.movie);
        const bool answered200 = fetched.status >= 200 && fetched.status < 300;
        if (!fetched.ok) {
            // An error answer is how the movie saw it: recorded, not saved,
            // and no fault of the archive. A 200 that could not be taken whole is.
            if (answered200)
                m_failures.append(QStringLiteral("%1: %2").arg(key, fetched.error));
            m_records.append(record);
            return;
        }
        record.bytes = fetched.body.size();
        record.sha256 = QString::fromLatin1(QCryptographicHash::hash(fetched.body, QCryptographicHash::Sha256).toHex());
        const QString relative = archive::relativePathFor(url);
        if (relative.isEmpty()) {
            m_failures.append(QStringLiteral("%1: the address has no safe place in the archive").arg(key));
            m_records.append(record);
            return;
        }
        const archive::ArchiveFolder::StoreResult stored = m_run.folder.store(relative, fetched.body);
        switch (stored.outcome) {
        case archive::ArchiveFolder::Stored::Failed:
            m_failures.append(QStringLiteral("%1: not saved: %2").arg(key, stored.error));
            m_records.append(record);
            return;
        case archive::ArchiveFolder::Stored::Replaced:
            m_run.output.notice(QStringLiteral("%1 replaced: %2 answered other bytes than it held")
                                    .arg(dirPath(relative), key));
            break;
        case archive::ArchiveFolder::Stored::New:
        case archive::ArchiveFolder::Stored::Kept:
            break;
        }
        ++m_saved;
        record.file = relative;
        if (key == m_rootKey) {
            m_rootFile = relative;
            m_rootSha = record.sha256.toLatin1();
        }
        m_records.append(record);
    }

    QString dirPath(const QString& relative) const
    {
        return m_run.options.dir.endsWith(QLatin1Char('/')) ? m_run.options.dir + relative
                                                            : m_run.options.dir + QLatin1Char('/') + relative;
    }

    void check()
    {
        if (m_ended)
            return;
        const qint64 budgetMs = qint64(m_run.options.playSeconds) * 1000;
        if (!m_rootAnswered) {
            // The movie's own fetch has its own deadline; this is only the last guard.
            if (m_runClock.elapsed() > qint64(archiveMovieFetchSeconds + 30) * 1000) {
                m_movieError = QStringLiteral("the movie did not arrive in %1 s").arg(archiveMovieFetchSeconds);
                finish(QStringLiteral("failed"));
            }
            return;
        }
        if (m_playClock.elapsed() >= budgetMs) {
            finish(QStringLiteral("time"));
            return;
        }
        if (m_inFlight == 0 && m_sinceActivity.elapsed() >= archiveQuietMs && m_playClock.elapsed() >= archiveQuietMs)
            finish(QStringLiteral("quiet"));
    }

    void stopFetching()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        for (FetchWorker* worker : m_workers)
            worker->stop();
        for (const auto& thread : m_threads)
            thread->quit();
        for (const auto& thread : m_threads)
            thread->wait();
    }

    void finish(const QString& stoppedBy)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_tick.stop();
        const qint64 playedMs = m_playClock.isValid() ? m_playClock.elapsed() : 0;
        stopFetching();
        const int cut = m_inFlight;
        // The player's own callbacks hold it weakly: those still waiting get nothing.
        PlayerAnswer none;
        none.status = 0;
        for (const auto& waiting : std::as_const(m_waiting)) {
            for (const auto& done : waiting)
                done(none);
        }
        m_waiting.clear();
        if (m_player)
            m_player->widget()->hide();

        archive::MovieRecord movie;
        movie.movie = m_rootKey;
        movie.page = m_job.page;
        movie.flashvars = m_job.parameters.flashvars;
        movie.width = m_job.parameters.width;
        movie.height = m_job.parameters.height;
        QByteArray lines = archive::toJsonLine(movie);
        for (const archive::ResourceRecord& record : std::as_const(m_records))
            lines += archive::toJsonLine(record);
        QString indexError;
        if (!m_run.folder.appendToIndex(lines, &indexError))
            m_failures.append(QStringLiteral("not recorded in the index: %1").arg(indexError));

        const QString name = QFileInfo(m_job.movie.path()).fileName();
        MovieReport report(m_job.page, name.isEmpty() ? m_rootKey : name, m_rootKey);
        if (!m_rootFile.isEmpty())
            report.file = dirPath(m_rootFile);
        report.bytes = m_bytes;
        report.sha256 = m_rootSha;
        if (m_requestLimitHit)
            m_failures.append(QStringLiteral("more than %1 requests: the rest not fetched").arg(archiveMaxRequests));
        if (!m_movieError.isEmpty())
            report.error = m_movieError;
        else if (m_rootFile.isEmpty() && m_failures.isEmpty())
            report.error = QStringLiteral("the movie was not saved");
        else if (!m_failures.isEmpty())
            report.error = m_failures.size() == 1
                ? m_failures.first()
                : QStringLiteral("%1 files not saved, first %2").arg(m_failures.size()).arg(m_failures.first());
        QJsonObject stats{{QStringLiteral("requests"), m_requests},
                          {QStringLiteral("fetched"), m_fetchedOk},
                          {QStringLiteral("saved"), m_saved},
                          {QStringLiteral("refused"), m_refused},
                          {QStringLiteral("cut"), cut},
                          {QStringLiteral("bytes"), m_bytes},
                          {QStringLiteral("seconds"), double(m_runClock.elapsed()) / 1000.0},
                          {QStringLiteral("played"), double(playedMs) / 1000.0},
                          {QStringLiteral("budget"), m_run.options.playSeconds},
                          {QStringLiteral("firstFrame"), m_firstFrame},
                          {QStringLiteral("stoppedBy"), stoppedBy}};
        report.archive = stats;
        m_run.output.movie(report);
        // Later, outside the player's signals: the owner deletes this archiver then.
        if (onFinished)
            QTimer::singleShot(0, onFinished);
    }

    ArchiveRunState& m_run;
    MovieJob m_job;
    QString m_rootKey;
    std::vector<std::unique_ptr<QThread>> m_threads;
    std::vector<FetchWorker*> m_workers; // each deleted on its thread as that ends
    size_t m_nextWorker = 0;
    bool m_stopped = false;
    RoutedPlayer* m_player = nullptr;
    QTimer m_tick;
    QElapsedTimer m_runClock;
    QElapsedTimer m_playClock;     // from the movie's arrival
    QElapsedTimer m_sinceActivity; // since the last request or answer
    QHash<QString, PlayerAnswer> m_answers;
    QHash<QString, QList<std::function<void(PlayerAnswer)>>> m_waiting;
    QHash<QString, QUrl> m_urls;
    QList<archive::ResourceRecord> m_records;
    QStringList m_failures;
    QString m_movieError;
    QString m_rootFile;
    QByteArray m_rootSha;
    qint64 m_bytes = 0;
    int m_requests = 0;
    int m_fetchedOk = 0;
    int m_saved = 0;
    int m_refused = 0;
    int m_inFlight = 0;
    bool m_rootAnswered = false;
    bool m_firstFrame = false;
    bool m_requestLimitHit = false;
    bool m_ended = false;
};

} // namespace

int runArchive(const CaptureOptions& options)
{
    if (!QFileInfo(options.dir).isDir()) {
        printCaptureError(QStringLiteral("%1 is not a directory").arg(options.dir));
        return ExitBadPage;
    }
    QList<Cookie> cookies;
    if (!readRunCookies(options, cookies))
        return ExitBadPage;
    PageList list;
    if (options.collection()) {
        QString error;
        if (!list.open(*options.from, error)) {
            printCaptureError(error);
            return ExitBadPage;
        }
    }
    const qint64 knownPages = options.collection() ? list.knownCount() : 1;
    CaptureOutput output(options, knownPages >= 0 ? int(qMin<qint64>(knownPages, INT_MAX)) : -1,
                         ::isatty(STDERR_FILENO) == 1);
    ArchiveRunState run{options, {}, output, {}};
    {
        QString error;
        if (!run.folder.open(options.dir, &error)) {
            printCaptureError(error);
            return ExitBadPage;
        }
    }

    std::atomic<bool> listFailed{false};
    bool pagesEnded = false;
    std::atomic<bool> onePageTaken{false};
    auto nextPage = [&] { return nextPageOfRun(options, list, output, onePageTaken, listFailed); };

    CurlTransfer pageTransfer;
    const ArchiveClock clock;
    std::deque<MovieJob> queue;
    // Reads pages until one gives movies (or there are no more).
    auto readPages = [&] {
        while (queue.empty() && !pagesEnded) {
            const std::optional<QString> page = nextPage();
            if (!page) {
                pagesEnded = true;
                return;
            }
            QString error;
            PageOpening opening;
            opening.transfer = &pageTransfer;
            opening.wholeMarkup = true; // the movies' parameters are read from the page's markup again
            opening.cookies = cookies;
            std::shared_ptr<Document> doc = openCaptureDocument(*page, opening, error);
            if (!doc) {
                output.pageFailed(*page, error);
                continue;
            }
            RowCollector rows;
            qint32 count = 0;
            try {
                scanDocument(*doc, rows, clock, count);
            } catch (const RuntimeError& e) {
                output.pageFailed(*page, QStringLiteral("%1: %2").arg(*page, e.message()));
                continue;
            }
            const QHash<QString, MovieParameters> parameters = movieParameters(*doc);
            FetchContext context;
            context.referer = options.referer.isEmpty() ? doc->location() : options.referer;
            context.cookies = cookies;
            QSet<QString> seen;
            for (const MovieRow& row : std::as_const(rows.rows)) {
                const QUrl movie(row.url);
                const QString key = movieKey(movie);
                if (seen.contains(key))
                    continue; // one page naming a movie twice plays it once
                seen.insert(key);
                if (!isWebAddress(movie)) {
                    MovieReport report(*page, row.name.trimmed(), row.url);
                    report.error = QStringLiteral("only http and https movies are archived");
                    output.movie(report);
                    continue;
                }
                queue.push_back(MovieJob{doc->location(), movie, parameters.value(key), context});
            }
            output.pageDownloaded();
        }
    };

    const int jobs = options.jobs > 0 ? options.jobs : 2;
    QEventLoop loop;
    std::vector<std::unique_ptr<MovieArchiver>> active;
    std::function<void()> fill = [&] {
        while (int(active.size()) < jobs) {
            readPages();
            if (queue.empty())
                break;
            auto archiver = std::make_unique<MovieArchiver>(run, std::move(queue.front()));
            queue.pop_front();
            MovieArchiver* raw = archiver.get();
            archiver->onFinished = [&, raw] {
                std::erase_if(active, [raw](const std::unique_ptr<MovieArchiver>& a) { return a.get() == raw; });
                fill();
            };
            active.push_back(std::move(archiver));
            raw->start();
        }
        if (active.empty())
            loop.quit();
    };
    QTimer::singleShot(0, &loop, fill);
    loop.exec();
    output.finish();

    const CaptureCounts counts = output.counts();
    if (listFailed)
        return ExitBadPage;
    return counts.pagesFailed > 0 || counts.moviesFailed > 0 || output.writeFailed() ? ExitFailed : ExitOk;
}

} // namespace zv
