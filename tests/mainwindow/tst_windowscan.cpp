/*
 * Tests the main window's start-up scan by giving it a fake browser window whose document is
 * either a parsed static page or one that fails partway, showing the window, and checking the
 * movie rows, the list's address column, the status panel, the progress bar and the download
 * button it leaves behind. init builds a fresh fixture with a fixed clock before each test, and
 * cleanup destroys the window before the fixture it was built from. runStartUp puts the browser
 * window into the shared state, builds and shows the form, and waits for scanStarting. Separate
 * tests check that listFilled follows the scan once and that nothing is scanned without a browser
 * window.
 */
#include "library/core/mflashdefdll.h"
#include "fakes/failingdocument.h"
#include "fakes/fakeshell.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/htmldocument/staticdocument.h"
#include "support/windowfixture.h"
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace zv;
using namespace zv::test;

namespace {

// The address every fake document reports; the relative movie sources in scan_data are resolved
// against it, so "intro.swf" lands in its folder and "/swf/m.swf" at its host's root.
const QString kPage = QStringLiteral("http://example.test/dir/page.html");

} // namespace

// The start-up scan in the main window, over a real parsed page.
class TstWindowScan : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void scan_data();
    void scan();
    void errorKeepsWhatWasFound();
    void noBrowserWindowNoScan();
    void listFilledFollowsTheStartUpScan();

private:
    void runStartUp(std::shared_ptr<Document> document);

    // Recreated by init for every test; supplies the state and ports each window is constructed
    // from.
    std::unique_ptr<WindowFixture> m_fixture;
    // Null until a test builds the form.
    std::unique_ptr<frmZorvaneDLL> m_window;
};

void TstWindowScan::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    // The names the scan gives its rows carry the time of day.
    m_fixture->clock.set(QDateTime(QDate(2003, 12, 19), QTime(9, 5, 7)));
}

void TstWindowScan::cleanup()
{
    // The window goes first so it is torn down while the state and ports it was constructed from
    // still exist.
    m_window.reset();
    m_fixture.reset();
}

void TstWindowScan::runStartUp(std::shared_ptr<Document> document)
{
    // The scan walks this fake window's document and afterwards releases gobjIEWindow, which scan
    // checks.
    m_fixture->state.gobjIEWindow =
        std::make_shared<FakeBrowserWindow>(FakeWindowSpec{QStringLiteral("/x/iexplore"), 1, kPage, document});
    m_window = std::make_unique<frmZorvaneDLL>(m_fixture->state, m_fixture->ports());
    int scans = 0;
    connect(m_window.get(), &frmZorvaneDLL::scanStarting, this, [&] { ++scans; });
    m_window->show();
    // QTRY_COMPARE spins the event loop after show() until scanStarting has fired once, or fails
    // on timeout.
    QTRY_COMPARE(scans, 1);
}

void TstWindowScan::scan_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("panel1");

    // With no movie element the lists stay empty but the panel still gets its "nothing found"
    // text.
    QTest::newRow("no element") << QByteArray("<html><body><p>nothing</p></body></html>") << QStringList()
                                << QStringList() << QStringLiteral("没有找到Flash文件地址");
    // Four embedded elements give three rows: the .mp3 embed is left out, the movie param inside
    // the object counts, and the source on another host is kept as written. Rows keep document
    // order and are numbered 1 to 3 after the clock-derived prefix set in init.
    QTest::newRow("three movies in document order")
        << QByteArray("<html><body>"
                      "<embed src=\"intro.swf\">"
                      "<object><param name=\"movie\" value=\"/swf/m.swf\"></object>"
                      "<embed src=\"sound.mp3\">"
                      "<embed src=\"http://other.test/a.swf\">"
                      "</body></html>")
        << QStringList{QStringLiteral("Flash_031219_957_1.swf"), QStringLiteral("Flash_031219_957_2.swf"),
                       QStringLiteral("Flash_031219_957_3.swf")}
        << QStringList{QStringLiteral("http://example.test/dir/intro.swf"), QStringLiteral("http://example.test/swf/m.swf"),
                       QStringLiteral("http://other.test/a.swf")}
        << QStringLiteral("找到3个Flash文件地址");
    // The object's movie param and its nested embed name the same file, yet both become rows: the
    // scan does not merge duplicates.
    QTest::newRow("object with a nested embed: two rows")
        << QByteArray("<object><param name=\"movie\" value=\"n.swf\"><embed src=\"n.swf\"></object>")
        << QStringList{QStringLiteral("Flash_031219_957_1.swf"), QStringLiteral("Flash_031219_957_2.swf")}
        << QStringList{QStringLiteral("http://example.test/dir/n.swf"), QStringLiteral("http://example.test/dir/n.swf")}
        << QStringLiteral("找到2个Flash文件地址");
}

void TstWindowScan::scan()
{
    QFETCH(QByteArray, page);
    QFETCH(QStringList, names);
    QFETCH(QStringList, urls);
    QFETCH(QString, panel1);

    runStartUp(std::make_shared<StaticDocument>(page, kPage, QStringLiteral("text/html; charset=utf-8")));
    const QList<MovieRow> rows = m_window->movieRows();
    QStringList gotNames;
    QStringList gotUrls;
    for (const MovieRow& row : rows) {
        gotNames << row.name;
        gotUrls << row.url;
        // Every row found starts unchecked.
        QVERIFY(!row.checked);
    }
    QCOMPARE(gotNames, names);
    QCOMPARE(gotUrls, urls);
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(m_window->lsvFlashUrl->topLevelItem(i)->text(1), urls.at(i)); // the address column
    QCOMPARE(m_window->sbPanel1->text(), panel1);
    // After a finished scan the bar is hidden and set back to its minimum.
    QVERIFY(m_window->pbFlashPB->isHidden());
    QCOMPARE(m_window->pbFlashPB->value(), m_window->pbFlashPB->minimum());
    QVERIFY(!m_fixture->state.gobjIEWindow); // released by the scan
    // The download button ends enabled, even in the row that finds nothing.
    QVERIFY(m_window->cmdDownLoad->isEnabled());
}

// Those who wait for the window's findings (the browsers' host) learn of
// them from listFilled: once, after the scan, with the rows in the list.
void TstWindowScan::listFilledFollowsTheStartUpScan()
{
    // Two embeds, so two rows must already be in the list when listFilled fires.
    const QByteArray page("<embed src=\"a.swf\"><embed src=\"b.swf\">");
    m_fixture->state.gobjIEWindow = std::make_shared<FakeBrowserWindow>(FakeWindowSpec{
        QStringLiteral("/x/iexplore"), 1, kPage,
        std::make_shared<StaticDocument>(page, kPage, QStringLiteral("text/html; charset=utf-8"))});
    m_window = std::make_unique<frmZorvaneDLL>(m_fixture->state, m_fixture->ports());
    QStringList order;
    QList<int> rowsWhenFilled;
    connect(m_window.get(), &frmZorvaneDLL::scanStarting, this, [&] { order << QStringLiteral("scan"); });
    connect(m_window.get(), &frmZorvaneDLL::listFilled, this, [&] {
        order << QStringLiteral("filled");
        rowsWhenFilled << int(m_window->movieRows().size());
    });
    m_window->show();
    QTRY_COMPARE(order.size(), 2);
    // scan comes before filled, and the row count captured inside the listFilled handler shows the
    // rows were added before it fired.
    QCOMPARE(order, (QStringList{QStringLiteral("scan"), QStringLiteral("filled")}));
    QCOMPARE(rowsWhenFilled, QList<int>{2});
    // Later activations scan nothing and announce nothing.
    m_window->Form_Activate();
    QCoreApplication::processEvents();
    QCOMPARE(order.size(), 2);
}

void TstWindowScan::errorKeepsWhatWasFound()
{
    const QByteArray page("<html><body><embed src=\"a.swf\"><embed src=\"b.swf\"><embed src=\"c.swf\"></body></html>");
    auto parsed = std::make_shared<StaticDocument>(page, kPage, QStringLiteral("text/html"));
    int failFrom = -1;
    // Finds the element index of the second embed by looking for an EMBED whose predecessor in the
    // element list is also an EMBED; the three embeds are adjacent in the page, so the first match
    // is the second one.
    for (int i = 0; i < parsed->allLength(); ++i) {
        if (parsed->tagName(i) == QLatin1String("EMBED") && failFrom < 0 && i > 0 && parsed->tagName(i - 1) == QLatin1String("EMBED"))
            failFrom = i; // the second EMBED
    }
    // Stops the test if the parser did not list two adjacent EMBED elements.
    QVERIFY(failFrom > 0);
    runStartUp(std::make_shared<FailingDocument>(parsed, failFrom));
    // The scan ends at the second embed: one row is kept, the bar is left shown and panel 1 is
    // left empty.
    QCOMPARE(m_window->movieRows().size(), 1); // the first movie stays
    QVERIFY(m_window->pbFlashPB->isVisible());  // the bar stays shown
    QCOMPARE(m_window->sbPanel1->text(), QString());
    QVERIFY(m_window->isVisible()); // the window stays open, no message
    QVERIFY(m_fixture->messages.shown.size() <= 1); // at most the favorites' own message
}

void TstWindowScan::noBrowserWindowNoScan()
{
    // No browser window is put in the state, so cmdDown_Click must leave the panel text it was
    // given and mlngFlashCount at zero.
    m_window = std::make_unique<frmZorvaneDLL>(m_fixture->state, m_fixture->ports());
    m_window->sbPanel1->setText(QStringLiteral("before"));
    m_window->cmdDown_Click();
    QCOMPARE(m_window->sbPanel1->text(), QStringLiteral("before"));
    QCOMPARE(m_window->mlngFlashCount, 0);
}

QTEST_MAIN(TstWindowScan)
#include "tst_windowscan.moc"
