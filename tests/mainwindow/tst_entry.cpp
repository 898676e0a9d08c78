/*
 * Tests callZorvane, which compares the foreground browser window with a page address and may open
 * the frmZorvaneDLL window. WindowFixture supplies the shared LibraryState and records message
 * boxes and their queued answers, FakeBrowserAutomation supplies browser windows and records
 * navigation, and FakeForeground supplies the foreground handle. Each test sets up the fakes,
 * builds a Zorvane from state, ports and browser, and makes the call. It then checks the state
 * fields, the boxes shown and the fakes' counters.
 */
#include "library/core/mflashdefdll.h"
#include "library/entry/zorvane.h"
#include "fakes/fakeshell.h"
#include "library/forms/frmzorvanedll.h"
#include "support/modalhelper.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/cookiematch.h"
#include "platform/transfer/qttransfer.h"
#include "support/windowfixture.h"
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;
using namespace zv::test;

// Lets QList<FakeWindowSpec> be used as a QTest column type.
Q_DECLARE_METATYPE(QList<zv::test::FakeWindowSpec>)

namespace {
// A window whose program is kBrowser counts as a browser. kFolderView is a non-browser program
// that can share a window handle with one.
const QString kBrowser = QStringLiteral("/opt/zorvane/bin/iexplore");
const QString kFolderView = QStringLiteral("/usr/bin/nautilus");
const QString kPage = QStringLiteral("http://example.test/dir/page.html");
// The exact text the mismatch question must show. walk compares it character for character.
const QString kMismatch = QStringLiteral("网页地址与指定地址不一致，请打开新窗口再试。\n\n继续吗？");
} // namespace

class TstEntry : public QObject {
    Q_OBJECT
private slots:
    // Every test gets a fresh fixture, a default browser fake and foreground 0, so no test sees
    // state left by another.
    void init();
    void cleanup();
    void walk_data();
    void walk();
    void shellWindowsAreKeptPerThread();
    void windowAlreadyOpenOnThisThread();
    void aNewEntryLeavesTheOpenWindowAlone();
    void closingTheWindowAllowsTheNextCall();
    void automationErrorReachesTheCaller();
    void theForegroundWindowsCookiesAreKept_data();
    void theForegroundWindowsCookiesAreKept();

private:
    // Runs the method; closes the main window as soon as it shows and
    // records whether it did.
    QString callAndClose(Zorvane& entry, const QVariant& url, bool* windowShown);

    std::unique_ptr<WindowFixture> m_fixture;
    FakeBrowserAutomation m_browser;
    FakeForeground m_desktop;
};

void TstEntry::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    m_browser = FakeBrowserAutomation();
    m_desktop.foreground = 0;
}

// A test whose window never shows leaves its onNextModal timer polling until its timeout. cleanup
// runs cancelPendingModals after every test.
void TstEntry::cleanup()
{
    cancelPendingModals();
}

// The window shows as a modal during callZorvane, and the flag is checked while it is open, so the
// closing action has to be armed before the call. After 3 s without the window, the timer gives up
// and windowShown stays false.
QString TstEntry::callAndClose(Zorvane& entry, const QVariant& url, bool* windowShown)
{
    *windowShown = false;
    onNextModal(QStringLiteral("frmZorvaneDLL"), [this, windowShown](QWidget* window) {
        *windowShown = true;
        QVERIFY(m_fixture->state.gblnWindowOpen);
        window->close();
    }, 3000);
    return entry.callZorvane(url, QStringLiteral("A page"));
}

void TstEntry::walk_data()
{
    // The columns are, in order: the address passed, the browser windows the fake reports, the
    // foreground handle, the answer queued for a mismatch box, whether the box is asked, the
    // addresses navigated to, whether the window opens, and the gstrCurrUrl expected afterwards.
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QList<FakeWindowSpec>>("windows");
    QTest::addColumn<qint64>("foreground");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("navigated");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<QString>("storedUrl");

    const QList<FakeWindowSpec> onePage{{kBrowser, 42, kPage}};
    // Handle 42 is in the foreground and shows the same page, so the window opens without a
    // question.
    QTest::newRow("match") << QVariant(kPage) << onePage << qint64(42) << int(mb::No) << false << QStringList()
                           << true << kPage;
    // Answering Yes navigates the browser to the given address. The window does not open in either
    // the Yes or the No case.
    QTest::newRow("mismatch, yes") << QVariant(QStringLiteral("http://example.test/frame.html")) << onePage
                                   << qint64(42) << int(mb::Yes) << true
                                   << QStringList{QStringLiteral("http://example.test/frame.html")} << false
                                   << QStringLiteral("http://example.test/frame.html");
    QTest::newRow("mismatch, no") << QVariant(QStringLiteral("http://example.test/frame.html")) << onePage
                                  << qint64(42) << int(mb::No) << true << QStringList() << false
                                  << QStringLiteral("http://example.test/frame.html");
    // A file: address, in any letter case, opens the window without comparing pages.
    QTest::newRow("file: never asks") << QVariant(QStringLiteral("file:///tmp/other.html")) << onePage
                                      << qint64(42) << int(mb::No) << false << QStringList() << true
                                      << QStringLiteral("file:///tmp/other.html");
    QTest::newRow("File: never asks") << QVariant(QStringLiteral("File:///tmp/other.html")) << onePage
                                      << qint64(42) << int(mb::No) << false << QStringList() << true
                                      << QStringLiteral("File:///tmp/other.html");
    // The stored address is trimmed, yet the question is still asked and the window does not open.
    QTest::newRow("spaces around the address") << QVariant(QStringLiteral("  ") + kPage + QStringLiteral(" "))
                                               << onePage << qint64(42) << int(mb::No) << true << QStringList()
                                               << false << kPage;
    QTest::newRow("foreground is not a browser") << QVariant(kPage) << onePage << qint64(7) << int(mb::No) << false
                                                 << QStringList() << false << kPage;
    QTest::newRow("folder window with the same handle")
        << QVariant(kPage) << QList<FakeWindowSpec>{{kFolderView, 42, kPage}} << qint64(42) << int(mb::No) << false
        << QStringList() << false << kPage;
    // A folder window is skipped even with the foreground handle, and the browser window behind it
    // is then used.
    QTest::newRow("folder window skipped, browser behind it matches")
        << QVariant(kPage) << QList<FakeWindowSpec>{{kFolderView, 42, kPage}, {kBrowser, 42, kPage}} << qint64(42)
        << int(mb::No) << false << QStringList() << true << kPage;
    // Matching does not depend on the directory or the letter case of the program.
    QTest::newRow("browser name in another case")
        << QVariant(kPage) << QList<FakeWindowSpec>{{QStringLiteral("/opt/Z/IEXPLORE"), 42, kPage}} << qint64(42)
        << int(mb::No) << false << QStringList() << true << kPage;
    // The first browser window with the foreground handle decides. Its different page raises the
    // question, and the matching window after it is never reached.
    QTest::newRow("first match stops the walk")
        << QVariant(kPage)
        << QList<FakeWindowSpec>{{kBrowser, 42, QStringLiteral("http://elsewhere.test/")}, {kBrowser, 42, kPage}}
        << qint64(42) << int(mb::No) << true << QStringList() << false << kPage;
    QTest::newRow("no windows at all") << QVariant(kPage) << QList<FakeWindowSpec>() << qint64(42) << int(mb::No)
                                       << false << QStringList() << false << kPage;
    // A missing address stores an empty string and opens nothing.
    QTest::newRow("missing address") << QVariant() << QList<FakeWindowSpec>() << qint64(42) << int(mb::No) << false
                                     << QStringList() << false << QString();
    QTest::newRow("empty address, file page") << QVariant(QString()) << QList<FakeWindowSpec>{{kBrowser, 42, QString()}}
                                              << qint64(42) << int(mb::No) << false << QStringList() << false
                                              << QString();
}

void TstEntry::walk()
{
    QFETCH(QVariant, url);
    QFETCH(QList<FakeWindowSpec>, windows);
    QFETCH(qint64, foreground);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(QStringList, navigated);
    QFETCH(bool, windowShown);
    QFETCH(QString, storedUrl);

    m_browser.windows = windows;
    m_desktop.foreground = foreground;
    m_fixture->messages.answerNext(answer);

    Zorvane entry(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
    bool shown = false;
    const QString result = callAndClose(entry, url, &shown);

    QCOMPARE(result, QString());
    QCOMPARE(shown, windowShown);
    QCOMPARE(m_browser.navigated, navigated);
    // Every navigation also makes the browser visible, so the two counts must agree.
    QCOMPARE(m_browser.madeVisible, navigated.size());
    QCOMPARE(m_fixture->state.gstrCurrUrl, storedUrl);
    // Boxes of the entry itself (the main window may show its own).
    QList<ShownBox> entryBoxes;
    for (const ShownBox& box : m_fixture->messages.shown) {
        // Only boxes with this title come from the entry, because the main window may show boxes
        // of its own.
        if (box.title == QLatin1String("Zorvane 1.9"))
            entryBoxes.append(box);
    }
    if (asked) {
        QCOMPARE(entryBoxes.size(), 1);
        QCOMPARE(entryBoxes.first().text, kMismatch);
        QCOMPARE(entryBoxes.first().style, mb::YesNo | mb::Information);
    } else {
        QVERIFY(entryBoxes.isEmpty());
    }
    // Once the window has been closed, the open flag must be cleared again.
    QVERIFY(!m_fixture->state.gblnWindowOpen);
}

void TstEntry::shellWindowsAreKeptPerThread()
{
    // With foreground 99 no window matches, so nothing opens and no modal handler is needed.
    m_desktop.foreground = 99; // no match: nothing opens
    Zorvane first(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
    first.callZorvane(kPage);
    Zorvane second(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
    second.callZorvane(kPage);
    // Two entries on one thread share a single collection of shell windows, so the collection is
    // created once.
    QCOMPARE(m_browser.shellWindowsCreated, 1);

    // Another thread, with its own state, has its own collection.
    std::thread other([this] {
        // The thread's own LibraryState leads to a second collection. m_browser is shared and
        // counts both, and join() makes the count final before it is compared.
        LibraryState state(m_fixture->dir.path());
        Zorvane entry(state, m_fixture->ports(m_desktop), m_browser);
        entry.callZorvane(kPage);
    });
    other.join();
    QCOMPARE(m_browser.shellWindowsCreated, 2);
}

void TstEntry::windowAlreadyOpenOnThisThread()
{
    m_browser.windows = {{kBrowser, 42, kPage}};
    m_desktop.foreground = 42;
    Zorvane entry(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
    // The flag is set after construction and makes the call return empty without opening a window.
    m_fixture->state.gblnWindowOpen = true; // a capture window is open on this thread
    bool shown = false;
    QCOMPARE(callAndClose(entry, kPage, &shown), QString());
    QVERIFY(!shown);
    m_fixture->state.gblnWindowOpen = false;
}

// The window says whether it is open: an entry object made while one is open
// (a second script on the same thread) must not open a second window.
void TstEntry::aNewEntryLeavesTheOpenWindowAlone()
{
    m_browser.windows = {{kBrowser, 42, kPage}};
    m_desktop.foreground = 42;
    // The flag is set before construction, and the constructor must leave it set, which the next
    // line checks.
    m_fixture->state.gblnWindowOpen = true; // a capture window is open on this thread
    Zorvane entry(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
    QVERIFY(m_fixture->state.gblnWindowOpen);
    bool shown = false;
    QCOMPARE(callAndClose(entry, kPage, &shown), QString());
    QVERIFY(!shown);
    // No main window is created for this entry.
    QVERIFY(!entry.mainWindow());
    m_fixture->state.gblnWindowOpen = false;
}

void TstEntry::closingTheWindowAllowsTheNextCall()
{
    m_browser.windows = {{kBrowser, 42, kPage}};
    m_desktop.foreground = 42;
    // Two fresh entries, one after another, must each open the window. This shows that closing the
    // first cleared the flag.
    for (int round = 0; round < 2; ++round) {
        Zorvane entry(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
        bool shown = false;
        callAndClose(entry, kPage, &shown);
        QVERIFY2(shown, qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(!m_fixture->state.gblnWindowOpen);
        QVERIFY(entry.mainWindow());
    }
}

void TstEntry::automationErrorReachesTheCaller()
{
    // The fake fails to create its automation object. The RuntimeError must reach the caller, and
    // no message box may appear.
    m_browser.failCreation = true;
    Zorvane entry(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, entry.callZorvane(kPage));
    QVERIFY(m_fixture->messages.shown.isEmpty());
}

void TstEntry::theForegroundWindowsCookiesAreKept_data()
{
    QTest::addColumn<QString>("windowUrl");
    QTest::addColumn<bool>("kept");
    QTest::newRow("the window shows the page") << kPage << true;
    // The entry lets the window go when it shows another page: no cookies.
    QTest::newRow("the window shows another page") << QStringLiteral("http://example.test/other.html") << false;
}

// The cookies of the browser window the entry opens on are kept for the
// window's downloads (the scan lets the browser window go); those of another
// window are not taken.
void TstEntry::theForegroundWindowsCookiesAreKept()
{
    QFETCH(QString, windowUrl);
    QFETCH(bool, kept);
    // Two browser windows on the same program show kPage, handle 41 in the background and handle
    // 42 in the foreground, each with its own cookie list. The No answer means a mismatch neither
    // navigates nor opens the window.
    auto own = std::make_shared<CookieList>(QList<Cookie>{});
    auto other = std::make_shared<CookieList>(QList<Cookie>{});
    FakeWindowSpec background(kBrowser, 41, kPage);
    background.cookies = other;
    FakeWindowSpec foreground(kBrowser, 42, windowUrl);
    foreground.cookies = own;
    m_browser.windows = {background, foreground};
    m_desktop.foreground = 42;
    m_fixture->messages.answerNext(mb::No);
    Zorvane entry(m_fixture->state, m_fixture->ports(m_desktop), m_browser);
    bool shown = false;
    callAndClose(entry, kPage, &shown);
    QCOMPARE(shown, kept);
    // The comparison is by pointer through CookieSource. When the window opens, gobjPageCookies
    // must be the foreground window's own list. Otherwise it must be null, and the background list
    // is never taken even though that window shows kPage.
    QCOMPARE(m_fixture->state.gobjPageCookies.get(), kept ? static_cast<const CookieSource*>(own.get()) : nullptr);
}

QTEST_MAIN(TstEntry)
#include "tst_entry.moc"
