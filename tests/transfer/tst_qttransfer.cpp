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

Q_DECLARE_METATYPE(FetchResult::Status)

// The limit a fetch is held to.
enum class Limit { LowSpeed, Deadline, BodyBytes };
Q_DECLARE_METATYPE(Limit)

namespace {

// The transfer under test, by the name of the global data row: QtNetwork's
// (the window's, waiting in an event loop) or libcurl's (the command line's,
// on the calling thread). The rules are the same for both.
class AnyTransfer {
public:
    AnyTransfer()
    {
        if (curl())
            m_curl.emplace();
        else
            m_qt.emplace();
    }
    static bool curl() { return s_curl; }
    static inline bool s_curl = false; // set from the global data row
    zv::Transfer& get() { return m_curl ? static_cast<zv::Transfer&>(*m_curl) : static_cast<zv::Transfer&>(*m_qt); }
    FetchResult fetch(const QString& url, QIODevice& sink) { return get().fetch(url, sink); }
    bool stillExecuting() { return get().stillExecuting(); }
    void cancel() { get().cancel(); }
    void setStallTimeout(std::chrono::milliseconds timeout)
    {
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
    void onProgress(const std::function<void(qint64, qint64)>& progress)
    {
        if (m_curl)
            m_curl->setProgress(progress);
        else
            QObject::connect(&*m_qt, &QtTransfer::progress, progress);
    }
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
    void limits_data();
    void limits();
    void secondFetchWhileOneRunsIsRefused();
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

    const QByteArray movie = MovieServer::moviePayload('A');
    QTest::newRow("movie") << "/movie" << FetchResult::Status::Ok << movie << QString();
    QTest::newRow("empty body") << "/empty" << FetchResult::Status::Ok << QByteArray() << QString();
    // An error page is never handed to the sink.
    QTest::newRow("404 with page") << "/missing" << FetchResult::Status::Failed << QByteArray() << "HTTP 404";
    QTest::newRow("404 without a body") << "/nowhere" << FetchResult::Status::Failed << QByteArray() << "HTTP 404";
    QTest::newRow("500") << "/error" << FetchResult::Status::Failed << QByteArray() << "HTTP 500";
    QTest::newRow("reset half-way") << "/reset" << FetchResult::Status::Failed << QByteArray() << QString();
    QTest::newRow("redirect") << "/redirect" << FetchResult::Status::Ok << movie << QString();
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
        QVERIFY(!sink.data().contains("<html>"));
    }
    QVERIFY(!transfer.stillExecuting());
}

void TstQtTransfer::fileAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("ok");

    const QString file = m_dir.filePath(QStringLiteral("local.swf"));
    QTest::newRow("file:") << QUrl::fromLocalFile(file).toString() << true;
    QTest::newRow("FILE: upper case") << QStringLiteral("FILE://") + file << true;
    QTest::newRow("missing file") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("none.swf"))).toString() << false;
    QTest::newRow("unsupported scheme") << QStringLiteral("ftp://127.0.0.1/x.swf") << false;
    QTest::newRow("not an address") << QStringLiteral("movie.swf") << false;
}

void TstQtTransfer::fileAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, ok);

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
    for (const char* path : {"/stall", "/stallhead"}) {
        AnyTransfer transfer;
        transfer.setStallTimeout(1s);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        QElapsedTimer clock;
        clock.start();
        const FetchResult result = transfer.fetch(m_server.url(QString::fromLatin1(path)), sink);
        QCOMPARE(result.status, FetchResult::Status::Failed);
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
    if (canceller.joinable())
        canceller.join();
    QCOMPARE(result.status, FetchResult::Status::Cancelled);
    QVERIFY(clock.elapsed() < 5000);
    QVERIFY(!transfer.stillExecuting());

    // The next fetch is not affected by the earlier cancel.
    QBuffer again;
    again.open(QIODevice::WriteOnly);
    QVERIFY(transfer.fetch(m_server.url(QStringLiteral("/movie")), again).ok());
    // cancel() with nothing running changes nothing.
    transfer.cancel();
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
    QTimer::singleShot(100ms, &transfer, [&] {
        busyDuring = transfer.stillExecuting();
        // A second fetch while one runs is refused, not nested.
        QBuffer other;
        other.open(QIODevice::WriteOnly);
        const FetchResult nested = transfer.fetch(m_server.url(QStringLiteral("/movie")), other);
        QCOMPARE(nested.status, FetchResult::Status::Failed);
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
        qint64 writes = 0;
        qint64 total = 0;
        qint64 largest = 0;

    protected:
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
    QCOMPARE(lastProgress, sink.total);
    QVERIFY(sink.writes > 16);
    QVERIFY(sink.largest <= 4LL * 1024 * 1024);
}

// A fetch under one limit: a low speed over a window, a deadline for the
// whole fetch, or a largest body.
void TstQtTransfer::limits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Limit>("limit");
    QTest::addColumn<qint64>("value"); // bytes a second, milliseconds, or bytes
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("error"); // part of the error text when it fails
    QTest::addColumn<qint64>("earliestMs"); // it is not stopped before this

    // One byte every few dozen milliseconds keeps any inactivity timer quiet.
    const QString tooSlow = QStringLiteral("too slow");
    QTest::newRow("low speed: drip") << "/drip" << Limit::LowSpeed << qint64(1024) << false << tooSlow << qint64(550);
    QTest::newRow("low speed: slow but steady") << "/slow" << Limit::LowSpeed << qint64(1024) << true << QString()
                                                << qint64(0);
    QTest::newRow("low speed: fast") << "/movie" << Limit::LowSpeed << qint64(1024) << true << QString() << qint64(0);

    const QString late = QStringLiteral("within 0.5 s");
    QTest::newRow("deadline: about a second") << "/slow" << Limit::Deadline << qint64(500) << false << late
                                              << qint64(0);
    QTest::newRow("deadline: at once") << "/movie" << Limit::Deadline << qint64(500) << true << QString() << qint64(0);

    const QString tooLarge = QStringLiteral("larger than");
    const qint64 movie = MovieServer::moviePayload('A').size();
    QTest::newRow("size: endless body") << "/endless" << Limit::BodyBytes << qint64(1024 * 1024) << false << tooLarge
                                        << qint64(0);
    QTest::newRow("size: movie within") << "/movie" << Limit::BodyBytes << movie << true << QString() << qint64(0);
    QTest::newRow("size: movie one byte over") << "/movie" << Limit::BodyBytes << movie - 1 << false << tooLarge
                                               << qint64(0);
    // The limit is on the decoded body: a small compressed answer may unpack
    // to far more.
    QTest::newRow("size: gzip unpacks past it") << "/gzip" << Limit::BodyBytes << movie - 1 << false << tooLarge
                                                << qint64(0);
}

void TstQtTransfer::limits()
{
    QFETCH(QString, path);
    QFETCH(Limit, limit);
    QFETCH(qint64, value);
    QFETCH(bool, ok);
    QFETCH(QString, error);
    QFETCH(qint64, earliestMs);
    AnyTransfer transfer;
    transfer.setStallTimeout(20s);
    switch (limit) {
    case Limit::LowSpeed:
        transfer.setLowSpeedLimit(value, 600ms);
        break;
    case Limit::Deadline:
        transfer.setDeadline(std::chrono::milliseconds(value));
        break;
    case Limit::BodyBytes:
        transfer.setMaxBodyBytes(value);
        break;
    }
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    QElapsedTimer clock;
    clock.start();
    const FetchResult result = transfer.fetch(m_server.url(path), sink);
    QCOMPARE(result.ok(), ok);
    if (limit == Limit::BodyBytes)
        QVERIFY(sink.data().size() <= value);
    if (ok)
        return;
    QVERIFY2(result.error.contains(error), qPrintable(result.error));
    if (limit != Limit::BodyBytes) {
        // Stopped by the time limit itself, long before the stall timeout.
        QVERIFY2(clock.elapsed() >= earliestMs && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }
    if (limit == Limit::LowSpeed)
        QVERIFY(result.bytes > 0); // it did drip: some bytes arrived before the end
}

// One transfer fetches one thing at a time: a second fetch asked for while
// the first one waits (here from its own progress handler) is refused at
// once and writes nothing, and the first goes on to its end untouched.
void TstQtTransfer::secondFetchWhileOneRunsIsRefused()
{
    AnyTransfer transfer;
    QBuffer first;
    first.open(QIODevice::WriteOnly);
    QBuffer second;
    second.open(QIODevice::WriteOnly);
    std::optional<FetchResult> nested;
    bool asked = false;
    transfer.onProgress([&](qint64, qint64) {
        if (asked)
            return;
        asked = true;
        nested = transfer.fetch(m_server.url(QStringLiteral("/movie")), second);
    });
    const FetchResult result = transfer.fetch(m_server.url(QStringLiteral("/slow")), first);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(first.data(), MovieServer::moviePayload('B'));
    QVERIFY(nested.has_value());
    QCOMPARE(nested->status, FetchResult::Status::Failed);
    QVERIFY2(nested->error.contains(QLatin1String("another transfer is in progress")), qPrintable(nested->error));
    QVERIFY(second.data().isEmpty());
    QVERIFY(!transfer.stillExecuting());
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
    transfer.setLowSpeedLimit(1024 * 1024 * 1024, 400ms);
    bool dialogShown = false;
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
    QCOMPARE(sink.data(), MovieServer::moviePayload('A'));
}

QTEST_GUILESS_MAIN(TstQtTransfer)
#include "tst_qttransfer.moc"
