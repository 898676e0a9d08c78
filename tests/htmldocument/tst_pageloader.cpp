#include "htmldocument/pageloader.h"
#include "support/testhttpserver.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <httplib.h>
#include <chrono>
#include <thread>

using namespace zv;
using namespace Qt::StringLiterals;

// Reading pages over loopback HTTP and from files.
class TstPageLoader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void httpPage();
    void redirectGivesTheNewAddress();
    void fileByPathAndAddress_data();
    void fileByPathAndAddress();
    void failures_data();
    void failures();
    void slowServerTimesOut();

private:
    test::TestHttpServer m_server;
    QTemporaryDir m_dir;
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
    QVERIFY(m_server.start());
}

void TstPageLoader::httpPage()
{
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
    file.write("\xEF\xBB\xBF<p>bytes as stored</p>");
    file.close();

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
    QVERIFY(!load.error.contains(u'\n'));
}

void TstPageLoader::slowServerTimesOut()
{
    QElapsedTimer timer;
    timer.start();
    const PageLoad load = loadPage(m_server.url(u"/slow"_s), 300);
    QVERIFY(!load.ok());
    QVERIFY2(load.error.contains(u"no answer"_s), qPrintable(load.error));
    QVERIFY(timer.elapsed() < 1400);
}

QTEST_GUILESS_MAIN(TstPageLoader)
#include "tst_pageloader.moc"
