// The live document of a page shown in the engine, with the Flash player
// replacing the page's movies.
#include "browser/browsermainwindow.h"
#include "platform/browser/livedocument.h"
#include "platform/browser/ruffleassets.h"
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"
#include "zorvane/common/runtimeerror.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineProfile>
#include <QtTest>
#include <httplib.h>

using namespace zv;

namespace {

// Two movies are written in the markup: an EMBED nested in a classid OBJECT, and sub/b.swf inside
// #box. A third, an OBJECT appended to #box on load, comes from script. The sound EMBED is not a
// movie, and the base href is "/". The tag list and indices in
// snapshotReadsThePagesOwnMarkupUnderThePlayer follow this order.
const char flashPage[] = R"HTML(<!DOCTYPE html>
<html><head><base href="/"><title>Movies</title></head>
<body>
<p>Intro</p>
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width="200" height="100">
<param name="movie" value="a.swf">
<param name="quality" value="high">
<embed src="a.swf" type="application/x-shockwave-flash" width="200" height="100">
</object>
<div id="box"><embed src="sub/b.swf" width="50" height="50"></div>
<embed src="sound.mp3" width="10" height="10">
<script>
window.addEventListener('load', function () {
  var o = document.createElement('object');
  o.setAttribute('type', 'application/x-shockwave-flash');
  o.setAttribute('data', 'inserted.swf');
  o.innerHTML = '<param name="movie" value="inserted.swf">';
  document.getElementById('box').appendChild(o);
});
</script>
</body></html>
)HTML";

// A page whose script passes itself off as a file: page in its own world.
const char lyingPage[] = R"HTML(<!DOCTYPE html>
<html><head><title>Lies</title><script>
var fake = 'file:///etc/lie.html';
window.String = function () { return fake; };
Object.defineProperty(Document.prototype, 'URL', { get: function () { return fake; } });
Object.defineProperty(Location.prototype, 'toString', { value: function () { return fake; } });
window.lied = String(document.location.href) === fake;
</script></head>
<body><embed src="movie.swf"></body></html>
)HTML";

// HTML, HEAD, TITLE and BODY, then the given number of P elements and one EMBED last. For 10000
// paragraphs that makes 10005 elements, with the EMBED at 10004. About 40 characters are reserved
// per paragraph.
QString bigPage(int paragraphs)
{
    QString body;
    body.reserve(paragraphs * 40);
    for (int i = 0; i < paragraphs; ++i)
        body += QStringLiteral("<p>Paragraph %1</p>\n").arg(i);
    return QStringLiteral("<!DOCTYPE html><html><head><title>Big</title></head><body>\n") + body
           + QStringLiteral("<embed src=\"last.swf\"></body></html>");
}

QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    // Unlike pageValue in the window test, nothing is caught here: a failing script ends the test
    // through the exception.
    return runScriptAndWait(page, script, std::chrono::seconds(10));
}

} // namespace

// Each test opens its own window with only the profile set in its environment, and owns it through
// a unique_ptr.
class TstLiveDocument : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void snapshotReadsThePagesOwnMarkupUnderThePlayer();
    void snapshotOfAFilePage();
    void theAddressIsTheEnginesNotThePageScripts();
    void innerHtmlOfOtherElementsIsReadOnDemand();
    void readsOutsideTheDocumentFail();
    void closedPageFails();
    void snapshotOfTenThousandElements();

private:
    BrowserMainWindow* openWindow(const QUrl& url);

    test::TestHttpServer m_server;
    QWebEngineProfile* m_profile = nullptr;
};

void TstLiveDocument::initTestCase()
{
    // One movie, made with default options, answers every .swf path through the regex route.
    const QByteArray swf = makeSwf(SwfOptions{});
    m_server.server().Get("/flash.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(flashPage, "text/html; charset=utf-8");
    });
    m_server.server().Get("/lies.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(lyingPage, "text/html; charset=utf-8");
    });
    m_server.server().Get("/big.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(bigPage(10000).toStdString(), "text/html; charset=utf-8");
    });
    m_server.server().Get(R"(/.*\.swf)", [swf](const httplib::Request&, httplib::Response& res) {
        res.set_content(swf.toStdString(), "application/x-shockwave-flash");
    });
    QVERIFY(m_server.start());
    m_profile = new QWebEngineProfile(this);
    QString error;
    // If preparation fails, the error text it filled in is reported.
    QVERIFY2(preparePlayerProfile(m_profile, &error), qPrintable(error));
}

// Returns nullptr, deleting the window, if loading takes over 20 s or loadFinished reports failure
// (its first argument). Otherwise the caller owns the window.
BrowserMainWindow* TstLiveDocument::openWindow(const QUrl& url)
{
    BrowserEnvironment env;
    env.profile = m_profile;
    auto* window = new BrowserMainWindow(env);
    QSignalSpy loaded(window->page(), &QWebEnginePage::loadFinished);
    window->navigate(url);
    window->show();
    if (!loaded.wait(20000) || !loaded.first().first().toBool()) {
        delete window;
        return nullptr;
    }
    return window;
}

void TstLiveDocument::snapshotReadsThePagesOwnMarkupUnderThePlayer()
{
    std::unique_ptr<BrowserMainWindow> window(openWindow(QUrl(m_server.url("/flash.html"))));
    QVERIFY(window);
    QWebEnginePage* page = window->page();
    // The player has taken the movies out of the DOM, the inserted one too. It
    // leaves the classid-only OBJECT in place but replaces the EMBED inside it.
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(page, "document.querySelectorAll('ruffle-object, ruffle-embed').length").toInt(), 3, 20000);
    // What is left is the classid OBJECT and the sound EMBED.
    QCOMPARE(evaluate(page, "document.querySelectorAll('object, embed').length").toInt(), 2); // that OBJECT, the sound
    QCOMPARE(evaluate(page, "document.querySelector('object ruffle-embed') !== null").toBool(), true);
    // And it plays: the .wasm came from the local scheme.
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(page, "document.querySelector('#box ruffle-embed').readyState").toInt(), 2, 20000);

    const auto doc = LiveDocument::take(page);
    QStringList tags;
    for (int i = 0; i < doc->allLength(); ++i)
        tags << doc->tagName(i);
    // The snapshot lists the page's own elements, not the player's, in document order. Index 9 is
    // the EMBED in the OBJECT, 11 is sub/b.swf's EMBED, the inserted OBJECT is 12 with its PARAM
    // at 13, and the sound EMBED is 14.
    const QStringList expected{"HTML", "HEAD", "BASE", "TITLE", "BODY", "P", "OBJECT", "PARAM", "PARAM", "EMBED",
                               "DIV", "EMBED", "OBJECT", "PARAM", "EMBED", "SCRIPT"};
    QCOMPARE(tags, expected);

    // The first OBJECT, the classid one, at index 6.
    const int object = tags.indexOf("OBJECT");
    const QString inner = doc->innerHTML(object);
    QVERIFY2(inner.contains(R"(<param name="movie" value="a.swf">)"), qPrintable(inner));
    QVERIFY2(inner.contains(R"(<embed src="a.swf")"), qPrintable(inner));
    QCOMPARE(doc->src(9), QStringLiteral("a.swf"));
    QCOMPARE(doc->src(11), QStringLiteral("sub/b.swf")); // as written, not resolved
    QCOMPARE(doc->src(14), QStringLiteral("sound.mp3"));

    // The element the page's script inserted after load.
    const int inserted = tags.lastIndexOf("OBJECT");
    QVERIFY(inserted > object);
    QCOMPARE(doc->innerHTML(inserted), QStringLiteral(R"(<param name="movie" value="inserted.swf">)"));
    QCOMPARE(doc->tagName(inserted + 1), QStringLiteral("PARAM"));

    QCOMPARE(doc->location(), m_server.url("/flash.html"));
    // The base element's attribute exactly as written.
    QCOMPARE(doc->baseHref(), QStringLiteral("/"));
}

void TstLiveDocument::snapshotOfAFilePage()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("page.html"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<html><head><title>F</title></head><body>"
               "<object data=\"m.swf\" type=\"application/x-shockwave-flash\"><param name=\"movie\" value=\"m.swf\">"
               "</object><embed src=\"m.swf\"></body></html>");
    file.close();
    QFile movie(dir.filePath("m.swf"));
    QVERIFY(movie.open(QIODevice::WriteOnly));
    movie.write(makeSwf(SwfOptions{}));
    movie.close();
    const QUrl url = QUrl::fromLocalFile(file.fileName());
    std::unique_ptr<BrowserMainWindow> window(openWindow(url));
    QVERIFY(window);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(window->page(), "document.querySelectorAll('ruffle-object').length").toInt(), 1,
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(window->page(), "document.querySelector('ruffle-embed').readyState").toInt(), 2,
                              20000);
    const auto doc = LiveDocument::take(window->page());
    QStringList tags;
    for (int i = 0; i < doc->allLength(); ++i)
        tags << doc->tagName(i);
    // Here the OBJECT at 4 has its PARAM at 5 and the EMBED at 6.
    QCOMPARE(tags, (QStringList{"HTML", "HEAD", "TITLE", "BODY", "OBJECT", "PARAM", "EMBED"}));
    QCOMPARE(doc->src(6), QStringLiteral("m.swf"));
    QCOMPARE(doc->innerHTML(4), QStringLiteral(R"(<param name="movie" value="m.swf">)"));
    QCOMPARE(doc->location(), url.toString());
    // Empty when the page has no base element.
    QCOMPARE(doc->baseHref(), QString());
}

void TstLiveDocument::theAddressIsTheEnginesNotThePageScripts()
{
    std::unique_ptr<BrowserMainWindow> window(openWindow(QUrl(m_server.url("/lies.html"))));
    QVERIFY(window);
    // This proves the page's script has overridden its own view of the address.
    QCOMPARE(evaluate(window->page(), "window.lied").toBool(), true);
    const auto doc = LiveDocument::take(window->page());
    // The snapshot still reports the address the engine loaded.
    QCOMPARE(doc->location(), m_server.url("/lies.html"));
    // The EMBED is the page's last element.
    QCOMPARE(doc->src(doc->allLength() - 1), QStringLiteral("movie.swf"));
}

void TstLiveDocument::innerHtmlOfOtherElementsIsReadOnDemand()
{
    std::unique_ptr<BrowserMainWindow> window(openWindow(QUrl(m_server.url("/flash.html"))));
    QVERIFY(window);
    const auto doc = LiveDocument::take(window->page());
    int div = -1;
    for (int i = 0; i < doc->allLength() && div < 0; ++i)
        if (doc->tagName(i) == QLatin1String("DIV"))
            div = i;
    QVERIFY(div >= 0);
    // A DIV's inner HTML starts with its EMBED, exactly as written.
    QCOMPARE(doc->innerHTML(div).left(18), QStringLiteral("<embed src=\"sub/b."));
    QCOMPARE(doc->tagName(3), QStringLiteral("TITLE"));
    // The TITLE's inner HTML is just its text.
    QCOMPARE(doc->innerHTML(3), QStringLiteral("Movies"));
}

void TstLiveDocument::readsOutsideTheDocumentFail()
{
    std::unique_ptr<BrowserMainWindow> window(openWindow(QUrl(m_server.url("/flash.html"))));
    QVERIFY(window);
    const auto doc = LiveDocument::take(window->page());
    // Both allLength(), one past the end, and -1 fail with RuntimeError.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, doc->tagName(doc->allLength()));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, doc->innerHTML(-1));
}

void TstLiveDocument::closedPageFails()
{
    std::unique_ptr<BrowserMainWindow> window(openWindow(QUrl(m_server.url("/flash.html"))));
    QVERIFY(window);
    // The QPointer becomes null once the page is destroyed, which lets the test see the page go
    // with its window.
    QPointer<QWebEnginePage> page = window->page();
    const auto doc = LiveDocument::take(page);
    window.reset();
    QVERIFY(!page);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, LiveDocument::take(page));
    // innerHTML needs the page, so it fails once the page is gone; tag names come from the
    // snapshot taken earlier.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, doc->innerHTML(1)); // needs the page
    QCOMPARE(doc->tagName(0), QStringLiteral("HTML"));          // the snapshot stays
}

void TstLiveDocument::snapshotOfTenThousandElements()
{
    std::unique_ptr<BrowserMainWindow> window(openWindow(QUrl(m_server.url("/big.html"))));
    QVERIFY(window);
    QElapsedTimer timer;
    qint64 best = -1;
    std::shared_ptr<LiveDocument> doc;
    // The fastest of three snapshots is logged for information; only the count and the last tag
    // are checked.
    for (int run = 0; run < 3; ++run) {
        timer.start();
        doc = LiveDocument::take(window->page());
        const qint64 ms = timer.elapsed();
        // The first run sets best; each later run keeps the smaller time.
        best = best < 0 ? ms : std::min(best, ms);
    }
    // HTML, HEAD, TITLE, BODY, 10,000 P, the EMBED.
    QCOMPARE(doc->allLength(), 10005);
    QCOMPARE(doc->tagName(10004), QStringLiteral("EMBED"));
    qInfo("snapshot of a page of %d elements: %lld ms (best of 3)", doc->allLength(), best);
}

int main(int argc, char** argv)
{
    // Called before the QApplication exists. The movies' .wasm comes from this local scheme, as
    // snapshotReadsThePagesOwnMarkupUnderThePlayer checks.
    registerRuffleScheme();
    QApplication app(argc, argv);
    TstLiveDocument test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_livedocument.moc"
