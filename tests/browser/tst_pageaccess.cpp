// What the browser's pages and their movies may read of the local files: the
// rule and the player scheme on real files, and real pages (a file page, a
// page from a loopback server) in the real engine.
#include "platform/browser/ruffleassets.h"
#include "support/playertestsupport.h"
#include "support/secretmovie.h"
#include "support/testhttpserver.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>
#include <httplib.h>

using namespace zv;

namespace {

using test::kBackground;
using test::kRect;
using test::kVariables;
using test::readingMovie;
using test::writeFile;

// Builds a page with no margin that embeds the named movie as a relative src, sized 200 by 120.
// The name is placed with arg, so callers pass a file name beside the page.
QByteArray moviePage(const QString& movie)
{
    return QStringLiteral("<!DOCTYPE html><html><body style='margin:0'>"
                          "<embed src='%1' width='200' height='120' type='application/x-shockwave-flash'>"
                          "</body></html>")
        .arg(movie)
        .toUtf8();
}

using Type = QWebEngineUrlRequestInfo::ResourceType;

} // namespace

// All slots share one file layout, one loopback server and one web profile, built once in
// initTestCase. The engine slots load their pages into that profile.
class TstPageAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rule_data();
    void rule();
    void schemeServesOnlyPlayerFiles_data();
    void schemeServesOnlyPlayerFiles();
    void pageScriptReads_data();
    void pageScriptReads();
    void movieOfFilePage_data();
    void movieOfFilePage();

private:
    QString path(const QString& rel) const { return QDir(m_dir.path()).filePath(rel); }
    QString url(const QString& rel) const { return QUrl::fromLocalFile(path(rel)).toString(); }

    // Files: pages/page.html, pages/vars.txt, pages/sub/vars.txt,
    // outside/vars.txt, pages/out.txt -> ../outside/vars.txt,
    // pages2/vars.txt; ruffle/ holds a copy of the player's folder with a
    // secret and links beside its files.
    QTemporaryDir m_dir;
    test::TestHttpServer m_server;
    // Created in initTestCase with this object as its parent, which deletes it; nullptr until
    // then.
    QWebEngineProfile* m_profile = nullptr;
};

void TstPageAccess::initTestCase()
{
    // The same kVariables text goes beside the page, below it, outside the pages folder, and into
    // pages2, whose name begins with "pages".
    for (const char* f : {"pages/vars.txt", "pages/sub/vars.txt", "outside/vars.txt", "pages2/vars.txt"})
        QVERIFY(writeFile(path(QString::fromLatin1(f)), kVariables));
    QVERIFY(writeFile(path(QStringLiteral("pages/page.html")), "<html><body>file page</body></html>"));
    // A relative link: its path lies under pages, but its target lies in outside.
    QVERIFY(QFile::link(QStringLiteral("../outside/vars.txt"), path(QStringLiteral("pages/out.txt"))));
    // The four movies read vars.txt beside the page, through the parent folder, through the link,
    // and by an absolute file address. The loop below wraps each one in a page of the same name.
    QVERIFY(writeFile(path(QStringLiteral("pages/beside.swf")), readingMovie(QStringLiteral("vars.txt"))));
    QVERIFY(writeFile(path(QStringLiteral("pages/parent.swf")), readingMovie(QStringLiteral("../outside/vars.txt"))));
    QVERIFY(writeFile(path(QStringLiteral("pages/link.swf")), readingMovie(QStringLiteral("out.txt"))));
    QVERIFY(writeFile(path(QStringLiteral("pages/absolute.swf")), readingMovie(url(QStringLiteral("outside/vars.txt")))));
    for (const char* m : {"beside", "parent", "link", "absolute"}) {
        const QString name = QString::fromLatin1(m);
        QVERIFY(writeFile(path(QStringLiteral("pages/%1.html").arg(name)), moviePage(name + QStringLiteral(".swf"))));
    }
    // A player folder with things that must not be served.
    QVERIFY(writeFile(path(QStringLiteral("ruffle/ruffle.js")), "// player"));
    QVERIFY(writeFile(path(QStringLiteral("ruffle/core.wasm")), "wasm"));
    QVERIFY(writeFile(path(QStringLiteral("ruffle/secret.txt")), kVariables));
    QVERIFY(writeFile(path(QStringLiteral("ruffle/.hidden.js")), kVariables));
    QVERIFY(writeFile(path(QStringLiteral("ruffle/sub/deep.js")), kVariables));
    QVERIFY(QFile::link(path(QStringLiteral("outside/vars.txt")), path(QStringLiteral("ruffle/link.js"))));

    m_server.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body>server page</body></html>", "text/html");
    });
    QVERIFY(m_server.start());
    // The profile gets this object as parent. If preparePlayerProfile fails, its error text is
    // shown.
    m_profile = new QWebEngineProfile(this);
    QString error;
    QVERIFY2(preparePlayerProfile(m_profile, &error), qPrintable(error));
}

void TstPageAccess::rule_data()
{
    QTest::addColumn<QString>("request"); // in the layout, or a whole address
    QTest::addColumn<QString>("page");    // likewise
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("allowed");
    // A request or page holding "://" is a whole address; otherwise it is a name in the layout.
    const int xhr = Type::ResourceTypeXhr;
    QTest::newRow("file page, file beside it") << "pages/vars.txt" << "pages/page.html" << xhr << true;
    QTest::newRow("file page, file below it") << "pages/sub/vars.txt" << "pages/page.html" << xhr << true;
    // A plain parent, a percent-encoded parent, the link out and the name-alike folder pages2 must
    // all be refused, though each path begins with "pages".
    QTest::newRow("file page, parent") << "pages/../outside/vars.txt" << "pages/page.html" << xhr << false;
    QTest::newRow("file page, encoded parent") << "pages/%2e%2e/outside/vars.txt" << "pages/page.html" << xhr << false;
    QTest::newRow("file page, link out") << "pages/out.txt" << "pages/page.html" << xhr << false;
    QTest::newRow("file page, name-alike folder") << "pages2/vars.txt" << "pages/page.html" << xhr << false;
    // Outside its folder, a file page may not read by plugin, subresource or XHR, but may load
    // images and scripts.
    QTest::newRow("file page, plugin read") << "outside/vars.txt" << "pages/page.html"
                                            << int(Type::ResourceTypePluginResource) << false;
    QTest::newRow("file page, other read") << "outside/vars.txt" << "pages/page.html"
                                           << int(Type::ResourceTypeSubResource) << false;
    QTest::newRow("file page, image elsewhere") << "outside/vars.txt" << "pages/page.html"
                                                << int(Type::ResourceTypeImage) << true;
    QTest::newRow("file page, script elsewhere") << "outside/vars.txt" << "pages/page.html"
                                                 << int(Type::ResourceTypeScript) << true;
    // A server page reaches no local file of any type, images included. It may fetch http and the
    // player scheme, but not program resources.
    QTest::newRow("server page, file") << "pages/vars.txt" << "http://127.0.0.1:1/page.html" << xhr << false;
    QTest::newRow("server page, file image") << "pages/vars.txt" << "http://127.0.0.1:1/page.html"
                                             << int(Type::ResourceTypeImage) << false;
    QTest::newRow("server page, http") << "http://127.0.0.1:1/x" << "http://127.0.0.1:1/page.html" << xhr << true;
    QTest::newRow("server page, player scheme") << "zvruffle://ruffle/ruffle.js" << "https://example.org/"
                                                << xhr << true;
    QTest::newRow("server page, program resource") << "qrc:///anything" << "https://example.org/" << xhr << false;
    QTest::newRow("file page, program resource") << "qrc:///anything" << "pages/page.html" << xhr << false;
    // Opening the file itself as the main frame is allowed.
    QTest::newRow("file opened") << "pages/page.html" << "pages/page.html" << int(Type::ResourceTypeMainFrame)
                                 << true;
}

void TstPageAccess::rule()
{
    QFETCH(QString, request);
    QFETCH(QString, page);
    QFETCH(int, type);
    QFETCH(bool, allowed);
    // The layout name is joined to the folder's file URL as text, so the path reaches QUrl as
    // written, with ".." and "%2e%2e" in it.
    auto address = [this](const QString& s) {
        return s.contains(QStringLiteral("://")) ? QUrl(s)
                                                 : QUrl(QUrl::fromLocalFile(m_dir.path()).toString() + u'/' + s);
    };
    QCOMPARE(pageMayRequest(address(request), address(page), Type(type)), allowed);
}

void TstPageAccess::schemeServesOnlyPlayerFiles_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("served"); // the file in ruffle/, empty for none
    QTest::newRow("player script") << "zvruffle://ruffle/ruffle.js" << "ruffle.js";
    QTest::newRow("player module") << "zvruffle://ruffle/core.wasm" << "core.wasm";
    QTest::newRow("other kind of file") << "zvruffle://ruffle/secret.txt" << "";
    QTest::newRow("hidden") << "zvruffle://ruffle/.hidden.js" << "";
    QTest::newRow("subfolder") << "zvruffle://ruffle/sub/deep.js" << "";
    QTest::newRow("encoded slash") << "zvruffle://ruffle/sub%2Fdeep.js" << "";
    QTest::newRow("parent") << "zvruffle://ruffle/../outside/vars.txt" << "";
    QTest::newRow("encoded parent") << "zvruffle://ruffle/%2e%2e%2foutside%2fvars.txt" << "";
    QTest::newRow("link out") << "zvruffle://ruffle/link.js" << "";
    QTest::newRow("other host") << "zvruffle://other/ruffle.js" << "";
    QTest::newRow("query") << "zvruffle://ruffle/ruffle.js?x=1" << "";
    QTest::newRow("other scheme") << "file:///ruffle/ruffle.js" << "";
}

void TstPageAccess::schemeServesOnlyPlayerFiles()
{
    QFETCH(QString, address);
    QFETCH(QString, served);
    // canonicalFilePath resolves links and "..", so a served file must match its real path. An
    // empty served gives a null QString.
    const QString expected = served.isEmpty() ? QString() : QFileInfo(path(QStringLiteral("ruffle/") + served)).canonicalFilePath();
    QCOMPARE(ruffleSchemeFile(path(QStringLiteral("ruffle")), QUrl(address)), expected);
}

void TstPageAccess::pageScriptReads_data()
{
    // "server" stands for /page.html on the loopback server.
    QTest::addColumn<QString>("page");    // in the layout, or "server"
    QTest::addColumn<QString>("request"); // likewise, or a whole address
    QTest::addColumn<bool>("reads");
    QTest::newRow("file page, beside it") << "pages/page.html" << "pages/vars.txt" << true;
    QTest::newRow("file page, below it") << "pages/page.html" << "pages/sub/vars.txt" << true;
    QTest::newRow("file page, elsewhere") << "pages/page.html" << "outside/vars.txt" << false;
    QTest::newRow("file page, link out") << "pages/page.html" << "pages/out.txt" << false;
    QTest::newRow("server page, file") << "server" << "pages/vars.txt" << false;
    // Percent-encoded parents try to leave the player folder through the scheme.
    QTest::newRow("server page, player scheme outside") << "server" << "zvruffle://ruffle/..%2F..%2Fetc%2Fpasswd"
                                                        << false;
}

void TstPageAccess::pageScriptReads()
{
    // XMLHttpRequest straight from the page's script: past the page's own
    // fetch, only the engine and its guard stand in the way.
    QFETCH(QString, page);
    QFETCH(QString, request);
    QFETCH(bool, reads);
    QWebEnginePage web(m_profile);
    QSignalSpy loaded(&web, &QWebEnginePage::loadFinished);
    // Each slot has its own page on the shared profile, deleted when the slot ends.
    web.load(page == u"server" ? QUrl(m_server.url(QStringLiteral("/page.html"))) : QUrl(url(page)));
    // Waits for loadFinished for up to 20 seconds; the load's success flag is not checked.
    QVERIFY(loaded.wait(20000));
    const QString address = request.contains(QStringLiteral("://")) ? request : url(request);
    // A synchronous XHR, so the script's result already holds the response text, or "failed" if
    // open or send threw.
    const QString script = QStringLiteral(
        "(function () { try { var x = new XMLHttpRequest(); x.open('GET', '%1', false); x.send();"
        " return 'read:' + x.responseText; } catch (e) { return 'failed'; } })()")
                               .arg(address);
    QString answer;
    bool done = false;
    // runJavaScript answers later through the callback. QTRY keeps the event loop turning until
    // done is set.
    web.runJavaScript(script, [&](const QVariant& v) {
        answer = v.toString();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
    // A denied read passes as long as the answer lacks TOPSECRET, so "failed", an error page or an
    // empty response all pass.
    if (reads)
        QCOMPARE(answer, QStringLiteral("read:") + QLatin1String(kVariables));
    else
        QVERIFY2(!answer.contains(QLatin1String("TOPSECRET")), qPrintable(answer));
}

void TstPageAccess::movieOfFilePage_data()
{
    // Each page's movie reads vars.txt in a different way. Only the one beside its page should
    // reach it.
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("reaches");
    QTest::newRow("reads beside its page") << "pages/beside.html" << true;
    QTest::newRow("reads the parent folder") << "pages/parent.html" << false;
    QTest::newRow("reads through a link out") << "pages/link.html" << false;
    QTest::newRow("reads an absolute address") << "pages/absolute.html" << false;
}

void TstPageAccess::movieOfFilePage()
{
    // A movie of a file page, played by the page's own player, reads with
    // the page's rights.
    QFETCH(QString, page);
    QFETCH(bool, reaches);
    QWebEngineView view;
    // The page is parented to the view, so it is deleted with the view when the slot returns.
    auto* web = new QWebEnginePage(m_profile, &view);
    view.setPage(web);
    // Leaves room around the 200 by 120 embed, so the background and any drawn rectangle can both
    // be seen in grab().
    view.resize(220, 140);
    view.show();
    QSignalSpy loaded(web, &QWebEnginePage::loadFinished);
    web->load(QUrl(url(page)));
    QVERIFY(loaded.wait(20000));
    auto count = [&view](const QColor& c) { return test::pixelsNear(view.grab().toImage(), c); };
    // More than 200 pixels near kBackground show that the movie is playing. A movie that read its
    // file is expected to draw more than 200 pixels near kRect as well.
    QTRY_VERIFY_WITH_TIMEOUT(count(kBackground) > 200, 40000);
    if (reaches) {
        QTRY_VERIFY_WITH_TIMEOUT(count(kRect) > 200, 10000);
        return;
    }
    // The movie reads again each time its timeline (one second) starts over.
    QTest::qWait(3000);
    QVERIFY(count(kBackground) > 200);
    QCOMPARE(count(kRect), 0);
}

// The scheme registration and the engine environment setup run before QApplication is made, which
// is why this file has its own main instead of a test macro.
int main(int argc, char** argv)
{
    registerRuffleScheme();
    zv::test::prepareEngineEnvironment();
    QApplication app(argc, argv);
    TstPageAccess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pageaccess.moc"
