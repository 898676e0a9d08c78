/*
 * Tests two Transfer implementations against a local MovieServer: QtTransfer, whose fetch waits in
 * a nested event loop, and CurlTransfer, whose fetch blocks the calling thread. Every test runs
 * once per global row. init copies the row into AnyTransfer::s_curl, so each AnyTransfer built
 * afterwards holds the matching implementation and forwards fetch, cancel, progress and the limit
 * setters to it. Tests cover HTTP outcomes, file addresses, stall and low-speed limits, deadlines,
 * body caps, cancelling, streaming and re-entrance. Tests that need an event loop during the fetch
 * skip the curl row.
 */
#include "support/movieserver.h"
#include "platform/transfer/curltransfer.h"
#include "platform/transfer/qttransfer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <optional>
#include <thread>

using namespace std::chrono_literals;
using zv::FetchResult;
using zv::QtTransfer;
using zv::test::MovieServer;

// Registered so that Status can be a test data column.
Q_DECLARE_METATYPE(FetchResult::Status)

namespace {

// The transfer under test, by the name of the global data row: QtNetwork's
// (the window's, waiting in an event loop) or libcurl's (the command line's,
// on the calling thread). The rules are the same for both.
class AnyTransfer {
public:
    // The implementation is chosen from s_curl at construction; changing s_curl later does not
    // affect an existing object.
    AnyTransfer()
    {
        if (curl())
            m_curl.emplace();
        else
            m_qt.emplace();
    }
    static bool curl() { return s_curl; }
    // An inline static needs no definition outside the class. init writes it before every test
    // function and row.
    static inline bool s_curl = false; // set from the global data row
    // Exactly one optional is engaged, and that one is returned through the common interface.
    zv::Transfer& get() { return m_curl ? static_cast<zv::Transfer&>(*m_curl) : static_cast<zv::Transfer&>(*m_qt); }
    FetchResult fetch(const QString& url, QIODevice& sink) { return get().fetch(url, sink); }
    bool stillExecuting() { return get().stillExecuting(); }
    void cancel() { get().cancel(); }
    void setStallTimeout(std::chrono::milliseconds timeout)
    {
        // each calls the setter on the concrete engaged type; the generic lambda compiles for
        // both.
        each([&](auto& transfer) { transfer.setStallTimeout(timeout); });
    }
    void setLowSpeedLimit(qint64 bytes, std::chrono::milliseconds window)
    {
        each([&](auto& transfer) { transfer.setLowSpeedLimit(bytes, window); });
    }
    void setDeadline(std::chrono::milliseconds deadline)
    {
        each([&](auto& transfer) { transfer.setDeadline(deadline); });
    }
    void setMaxBodyBytes(qint64 bytes)
    {
        each([&](auto& transfer) { transfer.setMaxBodyBytes(bytes); });
    }
    // CurlTransfer takes a callback while QtTransfer emits a signal. Both feed the same function
    // with the bytes received and the total.
    void onProgress(const std::function<void(qint64, qint64)>& progress)
    {
        if (m_curl)
            m_curl->setProgress(progress);
        else
            QObject::connect(&*m_qt, &QtTransfer::progress, progress);
    }
    // Null on the curl row. The Qt row uses it as the context object for a single-shot timer.
    QtTransfer* qt() { return m_qt ? &*m_qt : nullptr; }

private:
    template <typename Body>
    void each(Body body)
    {
        if (m_curl)
            body(*m_curl);
        else
            body(*m_qt);
    }
    std::optional<QtTransfer> m_qt;
    std::optional<zv::CurlTransfer> m_curl;
};

} // namespace

class TstQtTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void init();
    void outcomes_data();
    void outcomes();
    void fileAddresses_data();
    void fileAddresses();
    void stallFailsAfterTimeout();
    void cancelEndsFetch();
    void busyOnlyDuringFetch();
    void timersRunDuringFetch();
    void sinkWriteFailureFails();
    void destroyedDuringFetch();
    void bodyIsStreamed();
    void lowSpeedLimit_data();
    void lowSpeedLimit();
    void deadline_data();
    void deadline();
    void maxBodyBytes_data();
    void maxBodyBytes();
    void finishedFetchOutlivesNestedLoop();

private:
    MovieServer m_server;
    QTemporaryDir m_dir;
};

void TstQtTransfer::initTestCase_data()
{
    QTest::addColumn<bool>("curl");
    QTest::newRow("qt") << false;
    QTest::newRow("curl") << true;
}

// QFETCH_GLOBAL reads the current global row, so the choice is made afresh for each test function
// and data row.
void TstQtTransfer::init()
{
    QFETCH_GLOBAL(bool, curl);
    AnyTransfer::s_curl = curl;
}

void TstQtTransfer::initTestCase()
{
    QVERIFY(m_server.start());
    QVERIFY(m_dir.isValid());
}

void TstQtTransfer::outcomes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<FetchResult::Status>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // part of the error text

    // The body expected from /movie and from its redirected and encoded forms.
    const QByteArray movie = MovieServer::moviePayload('A');
    QTest::newRow("movie") << "/movie" << FetchResult::Status::Ok << movie << QString();
    QTest::newRow("empty body") << "/empty" << FetchResult::Status::Ok << QByteArray() << QString();
    // An error page is never handed to the sink.
    QTest::newRow("404 with page") << "/missing" << FetchResult::Status::Failed << QByteArray() << "HTTP 404";
    QTest::newRow("404 without a body") << "/nowhere" << FetchResult::Status::Failed << QByteArray() << "HTTP 404";
    QTest::newRow("500") << "/error" << FetchResult::Status::Failed << QByteArray() << "HTTP 500";
    QTest::newRow("reset half-way") << "/reset" << FetchResult::Status::Failed << QByteArray() << QString();
    QTest::newRow("redirect") << "/redirect" << FetchResult::Status::Ok << movie << QString();
    // Ten redirects are followed and an eleventh fails, so the limit is exactly ten.
    QTest::newRow("10 redirects") << "/hop/10" << FetchResult::Status::Ok << movie << QString();
    QTest::newRow("11 redirects") << "/hop/11" << FetchResult::Status::Failed << QByteArray() << "redirect";
    QTest::newRow("redirect loop") << "/loop" << FetchResult::Status::Failed << QByteArray() << "redirect";
    // Compressed answers are decoded, and only a stream that reached its end
    // is a whole body.
    QTest::newRow("gzip") << "/gzip" << FetchResult::Status::Ok << movie << QString();
    QTest::newRow("deflate, zlib stream") << "/deflate" << FetchResult::Status::Ok << movie << QString();
    QTest::newRow("deflate, bare stream") << "/deflateraw" << FetchResult::Status::Ok << movie << QString();
    QTest::newRow("gzip cut in the middle") << "/gzipcut" << FetchResult::Status::Failed << QByteArray() << "cut";
    QTest::newRow("deflate cut in the middle") << "/deflatecut" << FetchResult::Status::Failed << QByteArray() << "cut";
    QTest::newRow("gzip that is not gzip") << "/gzipjunk" << FetchResult::Status::Failed << QByteArray() << "damaged";
    QTest::newRow("unknown encoding") << "/brotli" << FetchResult::Status::Failed << QByteArray() << "Content-Encoding: br";
    // Part of a movie is not the movie; neither is an answer with no body.
    QTest::newRow("206 to a request without range") << "/partial" << FetchResult::Status::Failed << QByteArray() << "206";
    QTest::newRow("304") << "/notmodified" << FetchResult::Status::Failed << QByteArray() << "HTTP 304";
    QTest::newRow("302 without Location") << "/nolocation" << FetchResult::Status::Failed << QByteArray() << "HTTP 302";
}

void TstQtTransfer::outcomes()
{
    QFETCH(QString, path);
    QFETCH(FetchResult::Status, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    AnyTransfer transfer;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const FetchResult result = transfer.fetch(m_server.url(path), sink);
    QCOMPARE(result.status, status);
    // ok() must agree with status in every row.
    QCOMPARE(result.ok(), status == FetchResult::Status::Ok);
    if (status == FetchResult::Status::Ok) {
        QCOMPARE(sink.data(), body);
        QCOMPARE(result.bytes, body.size());
        QVERIFY(result.error.isEmpty());
    } else {
        QVERIFY(!result.error.isEmpty());
        QVERIFY2(result.error.contains(error), qPrintable(result.error));
        // Whatever arrived of a broken body is short of the whole movie.
        QVERIFY(sink.data() != MovieServer::moviePayload('A'));
        // No part of an HTML error page may reach the sink.
        QVERIFY(!sink.data().contains("<html>"));
    }
    // Whatever the outcome, the transfer is idle once fetch returns.
    QVERIFY(!transfer.stillExecuting());
}

void TstQtTransfer::fileAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("ok");

    const QString file = m_dir.filePath(QStringLiteral("local.swf"));
    QTest::newRow("file:") << QUrl::fromLocalFile(file).toString() << true;
    // The scheme is matched without regard to case.
    QTest::newRow("FILE: upper case") << QStringLiteral("FILE://") + file << true;
    QTest::newRow("missing file") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.swf"))).toString() << false;
    QTest::newRow("unsupported scheme") << QStringLiteral("ftp://127.0.0.1/x.swf") << false;
    QTest::newRow("not an address") << QStringLiteral("movie.swf") << false;
}

void TstQtTransfer::fileAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, ok);

    // The local file is rewritten for each row, with payload 'L' so its content differs from the
    // server's 'A' payload.
    QFile local(m_dir.filePath(QStringLiteral("local.swf")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(MovieServer::moviePayload('L'));
    local.close();

    AnyTransfer transfer;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const FetchResult result = transfer.fetch(address, sink);
    QCOMPARE(result.ok(), ok);
    if (ok)
        QCOMPARE(sink.data(), MovieServer::moviePayload('L'));
    else
        QCOMPARE(result.status, FetchResult::Status::Failed);
}

void TstQtTransfer::stallFailsAfterTimeout()
{
    // Both paths must fail once the one-second stall limit passes.
    for (const char* path : {"/stall", "/stallhead"}) {
        AnyTransfer transfer;
        transfer.setStallTimeout(1s);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QElapsedTimer clock;
        clock.start();
        const FetchResult result = transfer.fetch(m_server.url(QString::fromLatin1(path)), sink);
        QCOMPARE(result.status, FetchResult::Status::Failed);
        // At least 0.9 s allows for timer slack, while under 10 s shows that the stall limit, not
        // some longer wait, ended the fetch.
        QVERIFY2(clock.elapsed() >= 900 && clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(result.error.contains(QLatin1String("no data")));
    }
}

void TstQtTransfer::cancelEndsFetch()
{
    AnyTransfer transfer;
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    // QtNetwork's fetch turns this thread's loop; libcurl's is cancelled
    // from another thread.
    std::thread canceller;
    // The Qt row uses the QtTransfer as the timer's context, so the lambda is dropped if the
    // transfer goes away first.
    if (AnyTransfer::curl()) {
        canceller = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            transfer.cancel();
        });
    } else {
        QTimer::singleShot(200ms, transfer.qt(), [&] { transfer.cancel(); });
    }
    QElapsedTimer clock;
    clock.start();
    const FetchResult result = transfer.fetch(m_server.url(QStringLiteral("/stall")), sink);
    // Joined before the checks, so the thread never outlives the transfer it cancels.
    if (canceller.joinable())
        canceller.join();
    QCOMPARE(result.status, FetchResult::Status::Cancelled);
    // Cancel comes at 200 ms, so a return within five seconds shows that cancel, not a timeout,
    // ended the fetch.
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!transfer.stillExecuting());

    // The next fetch is not affected by the earlier cancel.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    QVERIFY(transfer.fetch(m_server.url(QStringLiteral("/movie")), again).ok());
    // cancel() with nothing running changes nothing.
    transfer.cancel();
    // A third fetch after the idle cancel must still succeed.
    QBuffer third;
    third.open(QIODevice::WriteOnly);
    QVERIFY(transfer.fetch(m_server.url(QStringLiteral("/movie")), third).ok());
}

void TstQtTransfer::busyOnlyDuringFetch()
{
    if (AnyTransfer::curl())
        QSKIP("libcurl's fetch runs no event loop: it is meant for threads that need none");
    QtTransfer transfer;
    QVERIFY(!transfer.stillExecuting());
    bool busyDuring = false;
    // Runs inside the fetch's event loop 100 ms in, while /stall holds the fetch open.
    QTimer::singleShot(100ms, &transfer, [&] {
        busyDuring = transfer.stillExecuting();
        // A second fetch while one runs is refused, not nested.
        QBuffer other;
        other.open(QIODevice::WriteOnly);
        const FetchResult nested = transfer.fetch(m_server.url(QStringLiteral("/movie")), other);
        QCOMPARE(nested.status, FetchResult::Status::Failed);
        // Cancelling ends the outer fetch, so the test does not wait for a timeout.
        transfer.cancel();
    });
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    transfer.fetch(m_server.url(QStringLiteral("/stall")), sink);
    QVERIFY(busyDuring);
    QVERIFY(!transfer.stillExecuting());
}

void TstQtTransfer::timersRunDuringFetch()
{
    if (AnyTransfer::curl())
        QSKIP("libcurl's fetch runs no event loop: it is meant for threads that need none");
    QtTransfer transfer;
    // The one-second stall limit ends the fetch, leaving room for about ten 100 ms ticks; five
    // allows for slack.
    transfer.setStallTimeout(1s);
    int ticks = 0;
    QTimer blink;
    blink.setInterval(100ms);
    connect(&blink, &QTimer::timeout, this, [&] { ++ticks; });
    blink.start();
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    transfer.fetch(m_server.url(QStringLiteral("/stall")), sink);
    QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
}

void TstQtTransfer::sinkWriteFailureFails()
{
    // /dev/full refuses every write with "no space left".
    QFile full(QStringLiteral("/dev/full"));
    // Unbuffered, so every write reaches the device at once and fails there.
    if (!full.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        QSKIP("/dev/full is not available");
    AnyTransfer transfer;
    const FetchResult result = transfer.fetch(m_server.url(QStringLiteral("/movie")), full);
    QCOMPARE(result.status, FetchResult::Status::Failed);
    QVERIFY(result.error.contains(QLatin1String("writing failed")));
    QVERIFY(!transfer.stillExecuting());
}

void TstQtTransfer::destroyedDuringFetch()
{
    if (AnyTransfer::curl())
        QSKIP("libcurl's fetch runs no event loop: it is meant for threads that need none");
    // Deleted from inside its own fetch's loop 200 ms in. fetch must still return, with Cancelled,
    // and the pointer is set to null to show that the lambda ran.
    auto* transfer = new QtTransfer;
    QTimer::singleShot(200ms, this, [&] {
        delete transfer;
        transfer = nullptr;
    });
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QElapsedTimer clock;
    clock.start();
    const FetchResult result = transfer->fetch(m_server.url(QStringLiteral("/stall")), sink);
    QCOMPARE(result.status, FetchResult::Status::Cancelled);
    QVERIFY(transfer == nullptr);
    QVERIFY(clock.elapsed() < 5000);
}

void TstQtTransfer::bodyIsStreamed()
{
    // The sink sees the body while it arrives, not all at the end.
    class CountingSink : public QIODevice {
    public:
        // Counts calls to writeData, the bytes in all and the largest single write, and accepts
        // every byte.
        qint64 writes = 0;
        qint64 total = 0;
        qint64 largest = 0;

    protected:
        // Write-only, so reads fail.
        qint64 readData(char*, qint64) override { return -1; }
        qint64 writeData(const char*, qint64 len) override
        {
            ++writes;
            total += len;
            largest = std::max(largest, len);
            return len;
        }
    };
    CountingSink sink;
    sink.open(QIODevice::WriteOnly);
    AnyTransfer transfer;
    qint64 lastProgress = 0;
    transfer.onProgress([&](qint64 received, qint64) { lastProgress = received; });
    const FetchResult result = transfer.fetch(m_server.url(QStringLiteral("/big/64")), sink);
    QVERIFY(result.ok());
    QCOMPARE(sink.total, 64LL * 1024 * 1024);
    QCOMPARE(result.bytes, sink.total);
    // The last progress report must equal the whole body.
    QCOMPARE(lastProgress, sink.total);
    // More than 16 writes of at most 4 MiB each: the 64 MiB body did not arrive as one block.
    QVERIFY(sink.writes > 16);
    QVERIFY(sink.largest <= 4LL * 1024 * 1024);
}

void TstQtTransfer::lowSpeedLimit_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    // One byte every few dozen milliseconds keeps any inactivity timer quiet.
    QTest::newRow("drip") << "/drip" << false;
    QTest::newRow("slow but steady") << "/slow" << true;
    QTest::newRow("fast") << "/movie" << true;
}

void TstQtTransfer::lowSpeedLimit()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    AnyTransfer transfer;
    // The stall limit is set far beyond the test's length, so only the low-speed rule of 1024
    // bytes within 600 ms can end the fetch.
    transfer.setStallTimeout(20s);
    transfer.setLowSpeedLimit(1024, 600ms);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QElapsedTimer clock;
    clock.start();
    const FetchResult result = transfer.fetch(m_server.url(path), sink);
    QCOMPARE(result.ok(), ok);
    if (!ok) {
        QVERIFY2(result.error.contains(QLatin1String("too slow")), qPrintable(result.error));
        // At least 550 ms means no earlier than about one window, and under five seconds means the
        // rule did end it.
        QVERIFY2(clock.elapsed() >= 550 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // It did drip: some bytes arrived before the end.
        QVERIFY(result.bytes > 0);
    }
}

void TstQtTransfer::deadline_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    // /slow takes about a second, which is past the deadline, even though it is steady enough to
    // pass the low-speed test.
    QTest::newRow("about a second") << "/slow" << false;
    QTest::newRow("at once") << "/movie" << true;
}

void TstQtTransfer::deadline()
{
    QFETCH(QString, path);
    QFETCH(bool, ok);
    AnyTransfer transfer;
    // 500 ms for the whole fetch; the error text reports it as 0.5 s.
    transfer.setDeadline(500ms);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QElapsedTimer clock;
    clock.start();
    const FetchResult result = transfer.fetch(m_server.url(path), sink);
    QCOMPARE(result.ok(), ok);
    if (!ok) {
        QVERIFY2(result.error.contains(QLatin1String("within 0.5 s")), qPrintable(result.error));
        QVERIFY(clock.elapsed() < 5000);
    }
}

void TstQtTransfer::maxBodyBytes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("ok");
    const qint64 movie = MovieServer::moviePayload('A').size();
    QTest::newRow("endless body") << "/endless" << qint64(1024 * 1024) << false;
    // A limit equal to the movie's size passes, while one byte less fails.
    QTest::newRow("movie within") << "/movie" << movie << true;
    QTest::newRow("movie one byte over") << "/movie" << movie - 1 << false;
    // The limit is on the decoded body: a small compressed answer may unpack
    // to far more.
    QTest::newRow("gzip unpacks past it") << "/gzip" << movie - 1 << false;
}

void TstQtTransfer::maxBodyBytes()
{
    QFETCH(QString, path);
    QFETCH(qint64, limit);
    QFETCH(bool, ok);
    AnyTransfer transfer;
    transfer.setMaxBodyBytes(limit);
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const FetchResult result = transfer.fetch(m_server.url(path), sink);
    QCOMPARE(result.ok(), ok);
    // The sink never receives more than the limit, even when the fetch fails.
    QVERIFY(sink.data().size() <= limit);
    if (!ok)
        QVERIFY2(result.error.contains(QLatin1String("larger than")), qPrintable(result.error));
}

void TstQtTransfer::finishedFetchOutlivesNestedLoop()
{
    if (AnyTransfer::curl())
        QSKIP("libcurl's fetch runs no event loop: it is meant for threads that need none");
    // A modal dialog opened during a fetch runs its own loop; the answer
    // completes inside it, and the dialog stays open longer than the
    // inactivity time-out. The complete answer must stay a success.
    QtTransfer transfer;
    transfer.setStallTimeout(300ms);
    // 1 GiB within 400 ms can never be met, so either limit could end the fetch while the nested
    // loop runs.
    transfer.setLowSpeedLimit(1024 * 1024 * 1024, 400ms);
    bool dialogShown = false;
    // On the first progress signal a nested loop runs for 1.2 s, longer than both limits, and the
    // answer finishes inside it.
    connect(&transfer, &QtTransfer::progress, this, [&] {
        if (dialogShown)
            return;
        dialogShown = true;
        QEventLoop dialog;
        QTimer::singleShot(1200ms, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const FetchResult result = transfer.fetch(m_server.url(QStringLiteral("/movie")), sink);
    QVERIFY(dialogShown);
    QVERIFY2(result.ok(), qPrintable(result.error));
    // The whole payload must be in the sink, not just a success status.
    QCOMPARE(sink.data(), MovieServer::moviePayload('A'));
}

QTEST_GUILESS_MAIN(TstQtTransfer)
#include "tst_qttransfer.moc"
