/*
 * Exercises loadPage against a loopback HTTP server and against files in a temporary folder, both
 * prepared once in initTestCase. Each test passes an address or path, sometimes with a time-out in
 * milliseconds or a PageLimits, and checks either the page's bytes, content type and location, or
 * that the load failed with a one-line error holding a given phrase. The server's routes give
 * plain, redirected, refused, slow, trickling, endless and oversized answers. m_finished is shared
 * between the test object and the two streaming handlers, which run on server threads.
 */
#include "platform/htmldocument/pageloader.h"
#include "support/testhttpserver.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <httplib.h>
#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>

using namespace zv;
using namespace Qt::StringLiterals;

// Reading pages over loopback HTTP and from files.
class TstPageLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void httpPage();
    void redirectGivesTheNewAddress();
    void fileByPathAndAddress_data();
    void fileByPathAndAddress();
    void failures_data();
    void failures();
    void slowServerTimesOut();
    void hostileServers_data();
    void hostileServers();
    void compressedPage();
    void fileLimits_data();
    void fileLimits();

private:
    // The /drip and /endless providers keep writing while this is false; it is atomic because
    // server threads read it while the test thread sets it in cleanupTestCase, which makes them
    // return false and end their answers.
    std::atomic<bool> m_finished{false}; // ends the endless answers
    QTemporaryDir m_dir;
    test::TestHttpServer m_server;
};

void TstPageLoader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    auto& http = m_server.server();
    http.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<embed src=a.swf>", "text/html; charset=gb2312");
    });
    http.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/new/page.html"); });
    http.Get("/new/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("moved here", "text/html");
    });
    http.Get("/forbidden", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    http.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/html");
    });
    http.Get("/notmodified", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    http.Get("/nolocation", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_content("<embed src=a.swf>", "text/html");
    });
    // One byte every 50 ms keeps the connection from ever being idle for long, so only a
    // minimum-speed check can stop this load, and the row expects "too slow".
    http.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return !m_finished && sink.write("<", 1);
        });
    });
    http.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
            // Built once, as a static local, to at least 256 KiB of repeated spans; every call
            // sends the whole block, so the body grows until the reader's size cap stops it.
            static const std::string block = [] {
                std::string text;
                while (text.size() < 256 * 1024)
                    text += "<span>endless</span>";
                return text;
            }();
            return !m_finished && sink.write(block.data(), block.size());
        });
    });
    // 3 MiB of 'x' is over the 2 MiB cap that hostileServers sets, yet compressedPage loads it
    // without limits.
    http.Get("/big.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(3 * 1024 * 1024, 'x'), "text/html");
    });
    QVERIFY(m_server.start());
}

void TstPageLoader::cleanupTestCase()
{
    m_finished = true;
}

void TstPageLoader::httpPage()
{
    // The location must equal the address exactly as given, query and fragment included.
    const QString address = m_server.url(u"/page.html?x=1#top"_s);
    const PageLoad load = loadPage(address);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.page->bytes, QByteArray("<embed src=a.swf>"));
    QCOMPARE(load.page->contentType, u"text/html; charset=gb2312"_s);
    QCOMPARE(load.page->location, address);
}

void TstPageLoader::redirectGivesTheNewAddress()
{
    const PageLoad load = loadPage(m_server.url(u"/moved"_s));
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.page->bytes, QByteArray("moved here"));
    // After a redirect the location is the new address, not the one asked for.
    QCOMPARE(load.page->location, m_server.url(u"/new/page.html"_s));
}

void TstPageLoader::fileByPathAndAddress_data()
{
    QTest::addColumn<bool>("asAddress");
    QTest::newRow("path") << false;
    QTest::newRow("file address") << true;
}

void TstPageLoader::fileByPathAndAddress()
{
    QFETCH(bool, asAddress);
    const QString folder = m_dir.filePath(u"a folder/中文"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/page.html"_s;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file starts with a UTF-8 byte order mark; the bytes are compared raw, so the loader must
    // hand the mark back unchanged, and a file gives no content type.
    file.write("\xEF\xBB\xBF<p>bytes as stored</p>");
    file.close();

    // For a file, whether it is named by path or by address, the location is its fully encoded
    // file address, so the space and the Chinese folder name come back percent-encoded.
    const QString fileAddress = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    const PageLoad load = loadPage(asAddress ? fileAddress : path);
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.page->bytes, QByteArray("\xEF\xBB\xBF<p>bytes as stored</p>"));
    QCOMPARE(load.page->contentType, QString());
    QCOMPARE(load.page->location, fileAddress);
}

void TstPageLoader::failures_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("says");

    // Takes the port of a server started and destroyed within the inner block, so its listener is
    // gone when the row runs; the port stays 0 if that server failed to start.
    int closedPort = 0;
    {
        test::TestHttpServer gone;
        if (gone.start())
            closedPort = gone.port();
    }
    QTest::newRow("404") << m_server.url(u"/nothing"_s) << u"HTTP 404"_s;
    QTest::newRow("403") << m_server.url(u"/forbidden"_s) << u"HTTP 403"_s;
    QTest::newRow("connection refused") << u"http://127.0.0.1:%1/"_s.arg(closedPort) << u"refused"_s;
    QTest::newRow("missing file") << m_dir.filePath(u"none.html"_s) << u"no such file"_s;
    QTest::newRow("directory") << m_dir.path() << u"is a directory"_s;
    QTest::newRow("empty") << QString() << u"no page"_s;
    QTest::newRow("other scheme") << u"gopher://host/page"_s << u"only http, https and file"_s;
    QTest::newRow("remote file address") << u"file://server/share/page.html"_s << u"not a local file"_s;
}

void TstPageLoader::failures()
{
    QFETCH(QString, page);
    QFETCH(QString, says);
    const PageLoad load = loadPage(page);
    QVERIFY(!load.ok());
    QVERIFY2(load.error.contains(says), qPrintable(load.error));
    // Every error message is a single line.
    QVERIFY(!load.error.contains(u'\n'));
}

void TstPageLoader::slowServerTimesOut()
{
    QElapsedTimer timer;
    timer.start();
    // A 300 ms time-out against a handler that sleeps 1500 ms; finishing under 1400 ms shows the
    // load gave up instead of waiting for the answer.
    const PageLoad load = loadPage(m_server.url(u"/slow"_s), 300);
    QVERIFY(!load.ok());
    QVERIFY2(load.error.contains(u"no answer"_s), qPrintable(load.error));
    QVERIFY(timer.elapsed() < 1400);
}

void TstPageLoader::hostileServers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("says");
    // Answers that carry no page are errors with a plain message.
    QTest::newRow("304") << u"/notmodified"_s << u"HTTP 304"_s;
    QTest::newRow("302 without Location") << u"/nolocation"_s << u"HTTP 302"_s;
    // A byte now and then never lets the inactivity time-out fire.
    QTest::newRow("drip") << u"/drip"_s << u"too slow"_s;
    QTest::newRow("endless body") << u"/endless"_s << u"the page is larger than 2 MiB"_s;
    QTest::newRow("larger than the cap") << u"/big.html"_s << u"the page is larger than 2 MiB"_s;
}

void TstPageLoader::hostileServers()
{
    QFETCH(QString, path);
    QFETCH(QString, says);
    PageLimits limits;
    // The 20 s stall time-out is far above the 10 s bound checked below, so /drip must fail on the
    // 600 ms speed window and /endless on the 2 MiB cap, never on a stall.
    limits.stallTimeoutMs = 20000;
    limits.lowSpeedWindowMs = 600;
    limits.maxBytes = 2 * 1024 * 1024;
    QElapsedTimer clock;
    clock.start();
    const PageLoad load = loadPage(m_server.url(path), limits);
    QVERIFY(!load.ok());
    QVERIFY2(load.error.contains(says), qPrintable(load.error));
    // Each error starts with the address that failed.
    QVERIFY(load.error.startsWith(m_server.url(path)));
    QVERIFY(!load.error.contains(u'\n'));
    QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
}

void TstPageLoader::compressedPage()
{
    // The test server compresses text when asked, and the loader asks: the
    // page arrives decoded. A deadline that a slow page misses fails it.
    const PageLoad load = loadPage(m_server.url(u"/big.html"_s));
    QVERIFY2(load.ok(), qPrintable(load.error));
    QCOMPARE(load.page->bytes, QByteArray(3 * 1024 * 1024, 'x'));

    PageLimits limits;
    // A 400 ms deadline against the 1500 ms /slow handler; the message gives the deadline in
    // seconds, so 400 ms reads "within 0.4 s".
    limits.deadlineMs = 400;
    const PageLoad late = loadPage(m_server.url(u"/slow"_s), limits);
    QVERIFY(!late.ok());
    QVERIFY2(late.error.contains(u"within 0.4 s"_s), qPrintable(late.error));
}

void TstPageLoader::fileLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("says");
    QTest::newRow("over the cap") << u"big"_s << u"larger than 1 MiB"_s;
    QTest::newRow("pipe") << u"pipe"_s << u"not a plain file"_s;
    QTest::newRow("device") << u"device"_s << u"not a plain file"_s;
}

void TstPageLoader::fileLimits()
{
    QFETCH(QString, kind);
    QFETCH(QString, says);
    QString path = m_dir.filePath(kind);
    if (kind == u"big"_s) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One byte over the 1 MiB cap set below.
        QVERIFY(file.resize(1024 * 1024 + 1));
    } else if (kind == u"pipe"_s) {
        // A FIFO here and /dev/zero below are not regular files; the row expects the loader to
        // refuse them by their kind rather than wait for a writer or read zeros without end.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        path = u"/dev/zero"_s;
    }
    PageLimits limits;
    limits.maxBytes = 1024 * 1024;
    const PageLoad load = loadPage(path, limits);
    QVERIFY(!load.ok());
    QVERIFY2(load.error.contains(says), qPrintable(load.error));
}

// No event loop windows are needed: loads run on the test thread and the server on its own
// threads.
QTEST_GUILESS_MAIN(TstPageLoader)
#include "tst_pageloader.moc"
