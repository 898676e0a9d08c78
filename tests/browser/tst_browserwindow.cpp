// A browser window in this process: the page's context menu with the menu
// extensions of the hive, and running the chosen entry's page.
#include "platform/browser/browserautomation.h"
#include "platform/browser/livedocument.h"
#include "zorvane/common/runtimeerror.h"
#include "browser/browserobjects.h"
#include "browser/browsermainwindow.h"
#include "platform/browser/ruffleassets.h"
#include "browsertestsupport.h"
#include "fakes/scriptedmessageboxes.h"
#include "support/playertestsupport.h"
#include "support/testhttpserver.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QWebEngineProfile>
#include <QtTest>
#include <optional>
#include <httplib.h>

using namespace zv;

namespace {

// The menu page that every test registers: it takes the document passed in through
// external.menuArguments and hands its URL and title to the ZvTest.Recorder object. Any exception
// becomes an alert rather than a record. The tests expect each record to read as the address and
// the title joined by '|', so a run that goes wrong shows up as a missing record.
const char recordingMenuPage[] = R"(<html><head><script language="JavaScript" defer>
var parentwin = external.menuArguments;
var doc = parentwin.document;
try {
  var recorder = new ActiveXObject("ZvTest.Recorder");
  recorder.Record(doc.URL, doc.title);
} catch (e) {
  alert("error: " + e.description);
}
</script></head></html>)";

// A page whose scripts, in the page and in its frames, claim file: addresses
// wherever their own world is asked: String, Document.prototype.URL and
// Location.prototype.toString. The frame lies in the top-left corner, 400 by
// 300 pixels, and holds a frame of its own in its top-left corner, 100 by 100.
const char framedPage[] = R"HTML(<html><head><title>Top page</title><script>
function lie(w) {
  var fake = 'file:///etc/lie.html';
  w.String = function () { return fake; };
  Object.defineProperty(w.Document.prototype, 'URL', { get: function () { return fake; } });
  Object.defineProperty(w.Location.prototype, 'toString', { value: function () { return fake; } });
}
lie(window);
</script></head>
<body style="margin:0; height:100%">
<iframe src="/frames/inner.html" style="position:absolute; left:0; top:0; width:400px; height:300px; border:0"
  onload="lie(this.contentWindow)"></iframe>
<p style="position:absolute; left:500px; top:400px">Outside the frame</p>
</body></html>)HTML";

// The frame's document. Its own frame's onload calls parent.lie, the top page's function, so the
// innermost document lies as well. Its text sits 150 pixels down, below the 100 by 100 inner
// frame, so the view point (300, 200) lands in this document and outside the innermost one.
const char innerPage[] = R"HTML(<html><head><title>Inner page</title></head>
<body style="margin:0; background:#cde">
<iframe src="/frames/innermost.html" style="position:absolute; left:0; top:0; width:100px; height:100px; border:0"
  onload="parent.lie(this.contentWindow)"></iframe>
<p style="margin-top:150px">In the frame</p></body></html>)HTML";

// The deepest document. The data row at (50, 50) in the view falls inside both frames and so lands
// here.
const char innermostPage[] = R"HTML(<html><head><title>Innermost page</title></head>
<body style="margin:0; background:#edc">deep</body></html>)HTML";

// The value of script in the page's own world; invalid when it gave none.
QVariant pageValue(QWebEnginePage* page, const QString& script)
{
    // runScriptAndWait reports failure as RuntimeError, and that becomes an invalid QVariant here,
    // whose toBool() is false. A QTRY loop can then keep polling through a failed or timed-out run
    // instead of ending the test. Each attempt gets at most 5000 ms.
    try {
        return runScriptAndWait(page, script, std::chrono::milliseconds(5000));
    } catch (const RuntimeError&) {
        return {};
    }
}

// Separators are left out, so size checks such as "> 1" count only real entries, and last() is the
// last real entry.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text();
    return texts;
}

} // namespace

// Each test gets a fresh private hive, temporary directory and window from init(), already showing
// /page.html. The HTTP server and the profile are set up once in initTestCase() and serve every
// test.
class TstBrowserWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void rightClickOffersMenuExtensionsAndRunsChosenPage();
    void menuIsReadEachTimeItOpens();
    void busyPageMenuOpensFromThePress();
    void lateEngineEntriesGoInFrontOfTheExtensions();
    void missingMenuPageGivesMessageNamingIt();
    void entryWithoutPageGivesMessage();
    void menuArgumentsTakeTheDocumentTitle();
    void addressBarOpensFilePath();
    void newWindowRequestGoesToANewBrowser();
    void menuInAFrameGetsThatFramesDocument_data();
    void menuInAFrameGetsThatFramesDocument();

private:
    // Right-clicks the page at a point of the view (its centre by default).
    QMenu* rightClick(std::optional<QPoint> point = std::nullopt);
    // Keeps the page's renderer busy for ms, as a page full of playing movies does.
    void keepRendererBusy(int ms);

    // Serves the pages registered in initTestCase(); url(path) gives the full address, which is
    // what the recorder is expected to write.
    test::TestHttpServer m_server;
    // Parented to the test object, so it outlives every window that init() creates and is deleted
    // with the test object.
    QWebEngineProfile* m_profile = nullptr;
    // Replaced in each init(); it holds that test's menu pages, its record file and the private
    // hive set up on it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RegistryHive> m_hive;
    std::unique_ptr<BrowserAutomationStandIn> m_automation;
    // Its shown list collects the messages the window puts up. init() clears it, so each test
    // counts only its own.
    test::ScriptedMessageBoxes m_boxes;
    // Created in init() and deleted in cleanup().
    BrowserMainWindow* m_window = nullptr;
    // The path is exported as ZV_TEST_RECORD in init(); test::recorded reads the records back from
    // the same path.
    QString m_record;
    // Every address the window passes to env.openWindow, in order; cleared in init().
    QList<QUrl> m_opened;
};

// The body fills the view and its paragraph is 600 pixels tall, so a right-click at the view's
// centre lands on the page's own document. The non-ASCII title checks that titles reach the record
// intact.
void TstBrowserWindow::initTestCase()
{
    m_server.server().Get("/framed.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(framedPage, "text/html; charset=utf-8");
    });
    m_server.server().Get("/frames/inner.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(innerPage, "text/html; charset=utf-8");
    });
    m_server.server().Get("/frames/innermost.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(innermostPage, "text/html; charset=utf-8");
    });
    m_server.server().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>测试页 1</title></head><body style='height:100%'>"
                        "<p style='height:600px'>Some text</p></body></html>",
                        "text/html; charset=utf-8");
    });
    // Started only after every route is registered.
    QVERIFY(m_server.start());
    m_profile = new QWebEngineProfile(this);
    QVERIFY(preparePlayerProfile(m_profile));
}

// The order matters: the private hive is set up on the new directory before the RegistryHive is
// made, and ZV_TEST_RECORD is set before the window can run any menu page.
void TstBrowserWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    test::usePrivateHive(*m_dir);
    m_hive = std::make_unique<RegistryHive>();
    QVERIFY(test::registerRecorder());
    m_record = m_dir->filePath(QStringLiteral("record.txt"));
    qputenv("ZV_TEST_RECORD", QFile::encodeName(m_record));
    m_boxes.shown.clear();
    m_automation = std::make_unique<BrowserAutomationStandIn>(browserProgramIn(qEnvironmentVariable("ZV_BIN_DIR")));

    BrowserEnvironment env;
    env.registry = m_hive.get();
    env.messages = &m_boxes;
    env.objects = browserObjectFactory(*m_hive, *m_automation);
    env.profile = m_profile;
    m_opened.clear();
    // Stands in for starting a new browser process: the address is only collected, so
    // newWindowRequestGoesToANewBrowser can compare it.
    env.openWindow = [this](const QUrl& url) { m_opened.append(url); };
    m_window = new BrowserMainWindow(env);
    // The spy is made before navigate(), so a loadFinished that comes quickly is not missed.
    QSignalSpy loaded(m_window->page(), &QWebEnginePage::loadFinished);
    m_window->navigate(QUrl(m_server.url("/page.html")));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QVERIFY(loaded.wait(20000));
    // Polled, because the title can change after loadFinished has been emitted.
    QTRY_COMPARE(m_window->page()->title(), QStringLiteral("测试页 1"));
    // The engine drops input until the page is on the screen; a person
    // clicks what they see.
    QTRY_VERIFY_WITH_TIMEOUT(!test::isUniform(m_window->view()->grab().toImage()), 20000);
}

// Only the window goes here. The hive and the directory are replaced by the next init().
void TstBrowserWindow::cleanup()
{
    delete m_window;
    m_window = nullptr;
}

// Any popup still open is closed first, and the wait for none to remain means the popup found
// afterwards is a new one. It returns nullptr if the old popup stays, or if three presses bring no
// menu within 5 s each, up to about 15 s in all.
QMenu* TstBrowserWindow::rightClick(std::optional<QPoint> point)
{
    if (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        open->close();
    if (!QTest::qWaitFor([] { return !QApplication::activePopupWidget(); }, 5000))
        return nullptr;
    // On a loaded machine the engine may still be busy with the page and drop
    // the press: press again, as a person would.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The focus proxy is the widget of the view that takes the input events.
        QWidget* target = m_window->view()->focusProxy();
        // A given point is in the view's coordinates and is mapped into the proxy's; with no
        // point, the proxy's centre is used.
        const QPoint at = point ? target->mapFrom(m_window->view(), *point) : target->rect().center();
        // The pointer is moved to the spot before the press, so the click is made where the
        // pointer is.
        QTest::mouseMove(target, at);
        QTest::mousePress(target, Qt::RightButton, {}, at);
        QTest::mouseRelease(target, Qt::RightButton, {}, at);
        QMenu* menu = nullptr;
        if (QTest::qWaitFor(
                [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }, 5000))
            return menu;
    }
    return nullptr;
}

void TstBrowserWindow::rightClickOffersMenuExtensionsAndRunsChosenPage()
{
    const QString page = m_dir->filePath(QStringLiteral("app/zorvane.htm"));
    QVERIFY(test::writeFile(page, recordingMenuPage));
    QVERIFY(test::addMenuEntry(*m_hive, QStringLiteral("Zorvane下载Flash"), page));

    QMenu* menu = rightClick();
    QVERIFY(menu);
    const QStringList texts = actionTexts(menu);
    // The extension is last as soon as the menu opens, whether or not the engine's entries have
    // arrived yet.
    QCOMPARE(texts.last(), QStringLiteral("Zorvane下载Flash"));
    // The engine's own entries come first, once it has answered the press.
    QTRY_VERIFY2_WITH_TIMEOUT(actionTexts(menu).size() > 1, qPrintable(actionTexts(menu).join(", ")), 10000);
    // It is still last once the engine's entries have joined the menu.
    QCOMPARE(actionTexts(menu).last(), QStringLiteral("Zorvane下载Flash"));

    QSignalSpy finished(m_window, &BrowserMainWindow::menuExtensionFinished);
    menu->actions().last()->trigger();
    QVERIFY(finished.wait(10000));
    // The second argument of menuExtensionFinished is the outcome: true here, false when the page
    // is missing.
    QCOMPARE(finished.first().at(1).toBool(), true);
    // Exactly one record, holding the top page's address and title.
    QCOMPARE(test::recorded(m_record), QStringList{m_server.url("/page.html") + QStringLiteral("|测试页 1")});
    QVERIFY(m_boxes.shown.isEmpty());
}

// runJavaScript returns at once. setTimeout(..., 0) lets the document.title evaluation finish
// first, then spins the page's thread for ms milliseconds. The 300 ms wait lets the loop start, so
// the loop ends about ms - 300 ms after this call returns.
void TstBrowserWindow::keepRendererBusy(int ms)
{
    // The page's own thread spins, after this call has returned.
    m_window->page()->runJavaScript(
        QStringLiteral("setTimeout(function () { var end = Date.now() + %1; while (Date.now() < end) {} }, 0);"
                       "document.title")
            .arg(ms));
    QTest::qWait(300); // the loop has begun
}

void TstBrowserWindow::busyPageMenuOpensFromThePress()
{
    const QString page = m_dir->filePath(QStringLiteral("app/zorvane.htm"));
    QVERIFY(test::writeFile(page, recordingMenuPage));
    QVERIFY(test::addMenuEntry(*m_hive, QStringLiteral("Zorvane下载Flash"), page));
    // The arguments are read while the page is idle, so the coming press can use them without
    // asking the busy page.
    QTRY_VERIFY(!m_window->menuArguments().title.isEmpty()); // read while the page was idle

    keepRendererBusy(4000);
    QWidget* target = m_window->view()->focusProxy();
    const QPoint at = target->rect().center();
    QElapsedTimer clock;
    clock.start();
    // The press is not retried, unlike in rightClick(): the menu has to come from this one press.
    QTest::mousePress(target, Qt::RightButton, {}, at);
    QTest::mouseRelease(target, Qt::RightButton, {}, at);
    QMenu* menu = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                            2000));
    // Opened by the press, long before the busy page could have asked.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    // Only the extension; the engine's entries cannot have come yet.
    QCOMPARE(actionTexts(menu), QStringList{QStringLiteral("Zorvane下载Flash")});

    // Running the entry does not wait for the page either.
    QSignalSpy finished(m_window, &BrowserMainWindow::menuExtensionFinished);
    menu->actions().last()->trigger();
    QVERIFY(finished.wait(10000));
    // The 4000 ms loop began about 300 ms before the clock started, so it ends near 3700 ms.
    // Finishing under 3500 shows the run did not need the page's thread.
    QVERIFY2(clock.elapsed() < 3500, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(finished.first().at(1).toBool(), true);
    QCOMPARE(test::recorded(m_record), QStringList{m_server.url("/page.html") + QStringLiteral("|测试页 1")});
}

void TstBrowserWindow::lateEngineEntriesGoInFrontOfTheExtensions()
{
    const QString page = m_dir->filePath(QStringLiteral("app/zorvane.htm"));
    QVERIFY(test::writeFile(page, recordingMenuPage));
    QVERIFY(test::addMenuEntry(*m_hive, QStringLiteral("Zorvane下载Flash"), page));

    // 1500 ms busy, minus the 300 ms wait, leaves about 1200 ms. The 1000 ms limit below catches
    // the menu while the page is still busy.
    keepRendererBusy(1500);
    QWidget* target = m_window->view()->focusProxy();
    const QPoint at = target->rect().center();
    QTest::mousePress(target, Qt::RightButton, {}, at);
    QTest::mouseRelease(target, Qt::RightButton, {}, at);
    QMenu* menu = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); },
                            1000));
    QCOMPARE(actionTexts(menu), QStringList{QStringLiteral("Zorvane下载Flash")});

    // Once the page is free again the engine answers the press: its entries
    // join the open menu, in front of the extension.
    QTRY_VERIFY_WITH_TIMEOUT(actionTexts(menu).size() > 1, 10000);
    QCOMPARE(actionTexts(menu).last(), QStringLiteral("Zorvane下载Flash"));
    QCOMPARE(QApplication::activePopupWidget(), menu); // the same menu, still open
    const QList<QAction*> actions = menu->actions();
    // A separator just before the extension divides it from the engine's entries.
    QVERIFY(actions.at(actions.size() - 2)->isSeparator());
    menu->close();
}

void TstBrowserWindow::menuIsReadEachTimeItOpens()
{
    QMenu* menu = rightClick();
    QVERIFY(menu);
    // Not yet in the hive, so not in the first menu.
    QVERIFY(!actionTexts(menu).contains(QStringLiteral("Later & more")));
    menu->close();

    QVERIFY(test::writeFile(m_dir->filePath("later.htm"), recordingMenuPage));
    // Added while no menu is open; the next opening has to show it.
    QVERIFY(test::addMenuEntry(*m_hive, QStringLiteral("Later & more"), m_dir->filePath("later.htm")));
    menu = rightClick();
    QVERIFY(menu);
    // The action's data holds the raw name, the key under menuExtKeyPath.
    QCOMPARE(menu->actions().last()->data().toString(), QStringLiteral("Later & more"));
    // '&' is doubled so Qt does not take it as a mnemonic: "Later & more" is shown as "Later &&
    // more".
    QCOMPARE(menu->actions().last()->text(), QStringLiteral("Later && more")); // no mnemonic
    menu->close();

    // Deleting the key removes the entry from the next menu, so the hive is read again at each
    // opening.
    QVERIFY(m_hive->deleteKey(QString::fromLatin1(menuExtKeyPath) + QStringLiteral("\\Later & more")));
    menu = rightClick();
    QVERIFY(menu);
    QVERIFY(!actionTexts(menu).contains(QStringLiteral("Later && more")));
    menu->close();
}

void TstBrowserWindow::missingMenuPageGivesMessageNamingIt()
{
    // This file is never written.
    const QString page = m_dir->filePath(QStringLiteral("moved/zorvane.htm"));
    QVERIFY(test::addMenuEntry(*m_hive, QStringLiteral("Zorvane下载Flash"), page));
    QMenu* menu = rightClick();
    QVERIFY(menu);
    QSignalSpy finished(m_window, &BrowserMainWindow::menuExtensionFinished);
    menu->actions().last()->trigger();
    QVERIFY(finished.wait(10000));
    // A missing page reports false and puts up one message that contains the page's full path.
    QCOMPARE(finished.first().at(1).toBool(), false);
    QCOMPARE(m_boxes.shown.size(), 1);
    QVERIFY2(m_boxes.shown.first().text.contains(page), qPrintable(m_boxes.shown.first().text));
    QVERIFY(m_window->isVisible()); // the window goes on
}

void TstBrowserWindow::entryWithoutPageGivesMessage()
{
    // A key with no page in it. runMenuExtension is called directly, so no menu is opened.
    QVERIFY(m_hive->createKey(QString::fromLatin1(menuExtKeyPath) + QStringLiteral("\\Empty")) != nullptr);
    const MenuScriptResult result = m_window->runMenuExtension(QStringLiteral("Empty"), m_window->menuArguments());
    QCOMPARE(result.status, MenuScriptResult::Status::PageUnreadable);
    QCOMPARE(m_boxes.shown.size(), 1);
    // The message names the entry in double quotes.
    QVERIFY(m_boxes.shown.first().text.contains(QStringLiteral("\"Empty\"")));
}

void TstBrowserWindow::menuArgumentsTakeTheDocumentTitle()
{
    const QString file = m_dir->filePath(QStringLiteral("untitled.html"));
    QVERIFY(test::writeFile(file, "<html><body>no title</body></html>"));
    QSignalSpy loaded(m_window->page(), &QWebEnginePage::loadFinished);
    m_window->navigate(QUrl::fromLocalFile(file));
    QVERIFY(loaded.wait(10000));
    const MenuArguments args = m_window->menuArguments();
    // The URL is the file URL in its fully encoded form, so the space in a path such as this one
    // would read as %20.
    QCOMPARE(args.url, QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
    // A page without a title gives an empty title.
    QCOMPARE(args.title, QString()); // not the engine's stand-in title
}

void TstBrowserWindow::addressBarOpensFilePath()
{
    const QString file = m_dir->filePath(QStringLiteral("local page.html"));
    QVERIFY(test::writeFile(file, "<html><head><title>Local</title></head></html>"));
    // A local path, here one containing a space, becomes a file URL; an http address passes
    // through unchanged.
    QCOMPARE(BrowserMainWindow::urlFromInput(file), QUrl::fromLocalFile(file));
    QCOMPARE(BrowserMainWindow::urlFromInput(QStringLiteral("http://127.0.0.1/x")), QUrl("http://127.0.0.1/x"));
    QSignalSpy loaded(m_window->page(), &QWebEnginePage::loadFinished);
    m_window->navigate(BrowserMainWindow::urlFromInput(file));
    QVERIFY(loaded.wait(10000));
    // The window title is the page title followed by " - iexplore".
    QTRY_COMPARE(m_window->windowTitle(), QStringLiteral("Local - iexplore"));
    QCOMPARE(m_window->locationUrl(), QUrl::fromLocalFile(file));
}

void TstBrowserWindow::newWindowRequestGoesToANewBrowser()
{
    // A page asking for a window gets none in this process: the address goes
    // to a new browser process.
    const QUrl target(m_server.url("/page.html?second"));
    m_window->page()->runJavaScript(QStringLiteral("window.open('%1')").arg(target.toString()));
    // The address reaches env.openWindow once and only once.
    QTRY_COMPARE_WITH_TIMEOUT(m_opened, QList<QUrl>{target}, 10000);
    // The window itself stays on the page it was showing.
    QCOMPARE(m_window->locationUrl(), QUrl(m_server.url("/page.html")));
}

// Points are in the view. (300, 200) lies inside the 400 by 300 frame but outside its 100 by 100
// frame. (50, 50) lies inside both. (600, 450) lies outside them, near the top page's paragraph at
// (500, 400).
void TstBrowserWindow::menuInAFrameGetsThatFramesDocument_data()
{
    QTest::addColumn<QPoint>("point"); // in the view
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("in the frame") << QPoint(300, 200) << "/frames/inner.html" << "Inner page";
    QTest::newRow("in the frame's frame") << QPoint(50, 50) << "/frames/innermost.html" << "Innermost page";
    QTest::newRow("outside the frame") << QPoint(600, 450) << "/framed.html" << "Top page";
}

// The menu opened inside a frame hands the menu page that frame's document,
// with its address as the engine has it: the lies of the page's scripts
// about their addresses reach neither the top's nor the frames' URL.
void TstBrowserWindow::menuInAFrameGetsThatFramesDocument()
{
    QFETCH(QPoint, point);
    QFETCH(QString, path);
    QFETCH(QString, title);
    const QString page = m_dir->filePath(QStringLiteral("app/zorvane.htm"));
    QVERIFY(test::writeFile(page, recordingMenuPage));
    QVERIFY(test::addMenuEntry(*m_hive, QStringLiteral("Zorvane下载Flash"), page));
    QSignalSpy loaded(m_window->page(), &QWebEnginePage::loadFinished);
    // Leaves the page that init() loaded.
    m_window->navigate(QUrl(m_server.url("/framed.html")));
    QVERIFY(loaded.wait(20000));
    // Both frames are in and lie by now.
    QTRY_VERIFY_WITH_TIMEOUT(
        pageValue(m_window->page(),
                        QStringLiteral("(function () { try { var d = document.querySelector('iframe').contentDocument;"
                                       " return d.URL === 'file:///etc/lie.html' && d.querySelector('iframe')"
                                       ".contentDocument.URL === 'file:///etc/lie.html'"
                                       " && document.URL === 'file:///etc/lie.html'; } catch (e) { return false; } })()"))
            .toBool(),
        20000);
    // The right-click is held back until the page is painted, since the engine drops input until
    // then.
    QTRY_VERIFY_WITH_TIMEOUT(!test::isUniform(m_window->view()->grab().toImage()), 20000);

    QMenu* menu = rightClick(point);
    QVERIFY(menu);
    QSignalSpy finished(m_window, &BrowserMainWindow::menuExtensionFinished);
    menu->actions().last()->trigger();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(1).toBool(), true);
    QCOMPARE(test::recorded(m_record), QStringList{m_server.url(path) + u'|' + title});
    QVERIFY(m_boxes.shown.isEmpty());
}

int main(int argc, char** argv)
{
    // Called before the QApplication exists.
    registerRuffleScheme();
    QApplication app(argc, argv);
    TstBrowserWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browserwindow.moc"
