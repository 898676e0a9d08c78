// Running a context-menu page: its scripts, the menu arguments, alerts and
// automation objects created through the object model.
#include "platform/browser/browserautomation.h"
#include "browser/browserobjects.h"
#include "browser/menuscripthost.h"
#include "browsertestsupport.h"
#include "fakes/scriptedmessageboxes.h"
#include "zorvane/common/codepage.h"
#include <QtTest>

using namespace zv;

class TstMenuScriptHost : public QObject {
    Q_OBJECT
private slots:
    void init();
    void extractsScripts_data();
    void extractsScripts();
    void jscriptLanguages_data();
    void jscriptLanguages();
    void pageCallsRegisteredObjectWithPageUrlAndTitle();
    void automationErrorsAreCatchableScriptErrors_data();
    void automationErrorsAreCatchableScriptErrors();
    void uncaughtErrorIsShownAndLaterScriptsStillRun();
    void unreadablePageGivesMessageNamingIt_data();
    void unreadablePageGivesMessageNamingIt();
    void externalScriptLoadsFromBesidePage();
    void pageInSystemCodePage();
    void browserApplicationStartsBrowserProgram();

private:
    MenuScriptResult run(const QByteArray& page, const MenuArguments& args = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RegistryHive> m_hive;
    std::unique_ptr<BrowserAutomationStandIn> m_browser;
    test::ScriptedMessageBoxes m_boxes;
    QString m_record;
};

void TstMenuScriptHost::init()
{
    // A new QTemporaryDir replaces the previous slot's folder, and the old one's destructor
    // deletes that folder with its page, record file and any program written there.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The private hive is chosen for the new folder before RegistryHive is constructed and before
    // the recorder is registered, so both are made after that choice.
    test::usePrivateHive(*m_dir);
    m_hive = std::make_unique<RegistryHive>();
    // Registers the test ProgID ZvTest.Recorder that the pages create with ActiveXObject. A failed
    // registration stops the slot here.
    QVERIFY(test::registerRecorder());
    m_record = m_dir->filePath(QStringLiteral("record.txt"));
    // The recorder learns its output file through ZV_TEST_RECORD. test::recorded(m_record) reads
    // back one line per Record call, in the form "first|second", as the expected lists show.
    qputenv("ZV_TEST_RECORD", QFile::encodeName(m_record));
    // m_boxes is a plain member shared by all slots, so its shown list is emptied by hand; the
    // tests count boxes with shown.size().
    m_boxes.shown.clear();
    m_browser = std::make_unique<BrowserAutomationStandIn>(m_dir->filePath(QStringLiteral("fakebrowser")));
}

// Always writes to menu.htm, overwriting any earlier page in the same slot. If the write fails, it
// returns PageUnreadable with its own message and shows no box, so checks on ok() fail with a
// readable reason.
MenuScriptResult TstMenuScriptHost::run(const QByteArray& page, const MenuArguments& args)
{
    const QString file = m_dir->filePath(QStringLiteral("menu.htm"));
    if (!test::writeFile(file, page))
        return {MenuScriptResult::Status::PageUnreadable, QStringLiteral("test page not written")};
    MenuScriptHost host(m_boxes, browserObjectFactory(*m_hive, *m_browser));
    return host.runPage(file, args);
}

void TstMenuScriptHost::extractsScripts_data()
{
    // Each row gives the page bytes and, in document order, the expected code and language of
    // every script. An empty language means the tag named neither a type nor a language.
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QStringList>("languages");
    QTest::newRow("none") << QByteArray("<html><body>x</body></html>") << QStringList() << QStringList();
    // The type attribute is reported as the language, so this row expects "" and then
    // "text/javascript".
    QTest::newRow("two in order") << QByteArray("<script>a()</script><p>t</p><script type=\"text/javascript\">b()</script>")
                                  << QStringList{"a()", "b()"} << QStringList{"", "text/javascript"};
    QTest::newRow("language attribute")
        << QByteArray("<SCRIPT LANGUAGE=\"VBScript\">MsgBox 1</SCRIPT>") << QStringList{"MsgBox 1"}
        << QStringList{"VBScript"};
    // The body is kept as raw text up to the closing script tag, so "<", "&&" and a quoted "</p>"
    // all stay in the code.
    QTest::newRow("markup inside is text") << QByteArray("<script>if (a < b && c) x('</p>');</script>")
                                           << QStringList{"if (a < b && c) x('</p>');"} << QStringList{""};
    // A script with src and an empty body still gives one entry, with empty code and empty
    // language.
    QTest::newRow("external") << QByteArray("<script src=\"s.js\"></script>") << QStringList{""}
                              << QStringList{""};
}

void TstMenuScriptHost::extractsScripts()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, codes);
    QFETCH(QStringList, languages);
    const QList<PageScript> scripts = extractScripts(html);
    QStringList gotCodes, gotLanguages;
    for (const PageScript& s : scripts) {
        gotCodes << s.code;
        gotLanguages << s.language;
    }
    QCOMPARE(gotCodes, codes);
    QCOMPARE(gotLanguages, languages);
}

void TstMenuScriptHost::jscriptLanguages_data()
{
    QTest::addColumn<QString>("language");
    // An empty language runs, as do the named script languages and script MIME types below; any
    // other language or type is skipped.
    QTest::addColumn<bool>("runs");
    QTest::newRow("none") << "" << true;
    QTest::newRow("JavaScript") << "JavaScript" << true;
    QTest::newRow("JScript") << "JScript" << true;
    QTest::newRow("type") << "text/javascript" << true;
    QTest::newRow("ecmascript") << "application/ecmascript" << true;
    QTest::newRow("VBScript") << "VBScript" << false;
    QTest::newRow("template") << "text/template" << false;
}

void TstMenuScriptHost::jscriptLanguages()
{
    QFETCH(QString, language);
    QFETCH(bool, runs);
    QCOMPARE(isJScript(language), runs);
}

void TstMenuScriptHost::pageCallsRegisteredObjectWithPageUrlAndTitle()
{
    // Both the lowercase and the capitalised method names reach the recorder, so two equal lines
    // are expected. window.external gives the same object as external, and the VBScript block is
    // not run.
    const QByteArray page = R"(<html><head>
<script language="VBScript">this is not run</script>
<script language="JavaScript" defer>
  var doc = external.menuArguments.document;
  var recorder = new ActiveXObject("ZvTest.Recorder");
  recorder.Record(doc.URL, doc.title);
  recorder.record(external.menuArguments.location.href, window.external.menuArguments.document.title);
  alert("done");
</script></head></html>)";
    // The URL has a space and a query, and the title has non-ASCII text and quotes, so the
    // recorded lines show that both values pass through unchanged.
    const MenuScriptResult result = run(page, {QStringLiteral("http://127.0.0.1:8080/a b.html?x=1"),
                                               QStringLiteral("网页 \"title\"")});
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(test::recorded(m_record),
             (QStringList{"http://127.0.0.1:8080/a b.html?x=1|网页 \"title\"", "http://127.0.0.1:8080/a b.html?x=1|网页 \"title\""}));
    // Only the alert shows a box.
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown.first().text, QStringLiteral("done"));
}

void TstMenuScriptHost::automationErrorsAreCatchableScriptErrors_data()
{
    QTest::addColumn<QByteArray>("statement");
    QTest::addColumn<QString>("expected");
    // Each row makes automation fail in one way: an unknown ProgID, a method that reports failure,
    // an unknown method, or setting a property the object lacks. expected is text the error's
    // description must contain.
    QTest::newRow("unregistered ProgID") << QByteArray("new ActiveXObject('No.Such.Class')") << "No.Such.Class";
    QTest::newRow("method fails") << QByteArray("new ActiveXObject('ZvTest.Recorder').Fail()")
                                  << "the recorder was asked to fail";
    QTest::newRow("unknown method") << QByteArray("new ActiveXObject('ZvTest.Recorder').Fly()") << "Fly";
    QTest::newRow("property of an object without") << QByteArray("new ActiveXObject('ZvTest.Recorder').Colour = 1")
                                                   << "Colour";
}

void TstMenuScriptHost::automationErrorsAreCatchableScriptErrors()
{
    QFETCH(QByteArray, statement);
    QFETCH(QString, expected);
    // The page alerts "caught:" with the description, then whether e is an Error and whether
    // message equals description. If nothing throws, "no error" is shown and the startsWith check
    // fails.
    const MenuScriptResult result =
        run("<script>try { " + statement + "; alert('no error'); } catch (e) { alert('caught:' + e.description + "
            "'/' + (e instanceof Error) + '/' + (e.message === e.description)); }</script>");
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(m_boxes.shown.size(), 1);
    const QString text = m_boxes.shown.first().text;
    QVERIFY2(text.startsWith(QLatin1String("caught:")) && text.contains(expected) && text.endsWith("/true/true"),
             qPrintable(text));
}

void TstMenuScriptHost::uncaughtErrorIsShownAndLaterScriptsStillRun()
{
    // The first script throws and is not caught. The run still reports ScriptError, shows one box
    // naming the ProgID and menu.htm, and runs the second script.
    const MenuScriptResult result = run("<script>\nnew ActiveXObject('No.Such.Class');\n</script>"
                                        "<script>new ActiveXObject('ZvTest.Recorder').Record('second', 'ran');</script>");
    QCOMPARE(result.status, MenuScriptResult::Status::ScriptError);
    QCOMPARE(m_boxes.shown.size(), 1);
    QVERIFY2(m_boxes.shown.first().text.contains("No.Such.Class"), qPrintable(m_boxes.shown.first().text));
    QVERIFY(m_boxes.shown.first().text.contains("menu.htm"));
    // Only the style bits under the mask 0x70 are compared with mb::Critical.
    QCOMPARE(m_boxes.shown.first().style & 0x70, int(mb::Critical));
    QCOMPARE(test::recorded(m_record), QStringList{"second|ran"});
}

void TstMenuScriptHost::unreadablePageGivesMessageNamingIt_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("makeFolder");
    // "missing" points into a folder that does not exist, and "folder" puts a directory where the
    // page should be. Both must fail as an unreadable page.
    QTest::newRow("missing") << "gone/zorvane.htm" << false;
    QTest::newRow("folder") << "afolder" << true;
}

void TstMenuScriptHost::unreadablePageGivesMessageNamingIt()
{
    QFETCH(QString, relative);
    QFETCH(bool, makeFolder);
    const QString path = m_dir->filePath(relative);
    if (makeFolder)
        QVERIFY(QDir().mkpath(path));
    // Calls runPage directly because run() would write the page first.
    MenuScriptHost host(m_boxes, browserObjectFactory(*m_hive, *m_browser));
    const MenuScriptResult result = host.runPage(path, {});
    QCOMPARE(result.status, MenuScriptResult::Status::PageUnreadable);
    QCOMPARE(m_boxes.shown.size(), 1);
    QVERIFY2(m_boxes.shown.first().text.contains(path), qPrintable(m_boxes.shown.first().text));
    QCOMPARE(m_boxes.shown.first().title, MenuScriptHost::messageTitle());
}

void TstMenuScriptHost::externalScriptLoadsFromBesidePage()
{
    // The helper sits in lib/ beside menu.htm. The src is resolved against the page's folder, and
    // the function it defines is callable from the next script.
    QVERIFY(test::writeFile(m_dir->filePath("lib/helper.js"),
                            "function recordPage() { new ActiveXObject('ZvTest.Recorder').Record("
                            "external.menuArguments.document.URL, 'external'); }"));
    const MenuScriptResult result = run("<script src=\"lib/helper.js\"></script><script>recordPage();</script>",
                                        {QStringLiteral("file:///x/y.html"), QString()});
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(test::recorded(m_record), QStringList{"file:///x/y.html|external"});

    // The second run overwrites menu.htm. A script src that cannot be read makes the whole run
    // PageUnreadable, and the last box names the src as it was written.
    const MenuScriptResult missing = run("<script src=\"lib/nothere.js\"></script>");
    QCOMPARE(missing.status, MenuScriptResult::Status::PageUnreadable);
    QVERIFY(m_boxes.shown.last().text.contains("lib/nothere.js"));
}

void TstMenuScriptHost::pageInSystemCodePage()
{
    // A page saved in GBK (not UTF-8): its text still reaches the script intact.
    const QByteArray gbk = QByteArray("<script>alert('") + QByteArray("\xCF\xC2\xD4\xD8") + "');</script>";
    // The system charset is set only around run() and cleared before any check, so a failing check
    // cannot leave it set for later slots.
    codepage::setSystemCharset("GBK");
    const MenuScriptResult result = run(gbk);
    codepage::setSystemCharset({});
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(m_boxes.shown.size(), 1);
    // Expects the page's bytes, decoded with the system charset, to reach alert as this text.
    QCOMPARE(m_boxes.shown.first().text, QStringLiteral("下载"));
}

void TstMenuScriptHost::browserApplicationStartsBrowserProgram()
{
    // The browser program here is a script that notes its arguments.
    const QString program = m_dir->filePath(QStringLiteral("fakebrowser"));
    const QString started = m_dir->filePath(QStringLiteral("started.txt"));
    // The script writes each argument on its own line into started.txt. It needs the owner's
    // execute bit, which is set next.
    QVERIFY(test::writeFile(program, QByteArray("#!/bin/sh\nprintf '%s\\n' \"$@\" > '") + QFile::encodeName(started)
                                         + "'\n"));
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    const MenuScriptResult result = run("<script>var ie = new ActiveXObject('InternetExplorer.Application');"
                                        "ie.Navigate(external.menuArguments.document.URL); ie.Visible = true;</script>",
                                        {QStringLiteral("http://127.0.0.1:1/page.html"), QString()});
    QVERIFY2(result.ok(), qPrintable(result.message));
    QTRY_COMPARE_WITH_TIMEOUT(test::recorded(started), QStringList{"http://127.0.0.1:1/page.html"}, 10000);
}

// Runs the slots under a QCoreApplication, without widgets.
QTEST_GUILESS_MAIN(TstMenuScriptHost)
#include "tst_menuscripthost.moc"
