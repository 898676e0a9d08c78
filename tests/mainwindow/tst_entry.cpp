#include "library/core/mflashdefdll.h"
#include "library/entry/zorvane.h"
#include "fakes/fixedclock.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "fakes/fakeshell.h"
#include "library/forms/frmzorvanedll.h"
#include "support/modalhelper.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;
using namespace zv::test;

Q_DECLARE_METATYPE(QList<zv::test::FakeWindowSpec>)

namespace {
const QString kBrowser = QStringLiteral("/opt/zorvane/bin/iexplore");
const QString kFolderView = QStringLiteral("/usr/bin/nautilus");
const QString kPage = QStringLiteral("http://example.test/dir/page.html");
const QString kMismatch = QStringLiteral("网页地址与指定地址不一致，请打开新窗口再试。\n\n继续吗？");
} // namespace

class TstEntry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void walk_data();
    void walk();
    void shellWindowsAreKeptPerThread();
    void windowAlreadyOpenOnThisThread();
    void closingTheWindowAllowsTheNextCall();
    void automationErrorReachesTheCaller();

private:
    WindowPorts ports() { return WindowPorts{*m_settings, m_messages, m_clock, m_folders, m_desktop, m_transfer}; }
    // Runs the method; closes the main window as soon as it shows and
    // records whether it did.
    QString callAndClose(Zorvane& entry, const QVariant& url, bool* windowShown);

    std::unique_ptr<QTemporaryDir> m_config;
    std::unique_ptr<RegistryHive> m_hive;
    std::unique_ptr<RegistrySettings> m_settings;
    FakeBrowserAutomation m_browser;
    FakeForeground m_desktop;
    ScriptedMessageBoxes m_messages;
    FixedClock m_clock;
    ScriptedFolderChooser m_folders;
    QtTransfer m_transfer;
    std::unique_ptr<LibraryState> m_state;
};

void TstEntry::init()
{
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    m_hive = std::make_unique<RegistryHive>(m_config->filePath(QStringLiteral("hive.reg")));
    m_settings = std::make_unique<RegistrySettings>(*m_hive);
    m_state = std::make_unique<LibraryState>(m_config->path());
    m_browser = FakeBrowserAutomation();
    m_desktop.foreground = 0;
    m_messages = ScriptedMessageBoxes();
}

void TstEntry::cleanup()
{
    cancelPendingModals();
}

QString TstEntry::callAndClose(Zorvane& entry, const QVariant& url, bool* windowShown)
{
    *windowShown = false;
    onNextModal(QStringLiteral("frmZorvaneDLL"), [this, windowShown](QWidget* window) {
        *windowShown = true;
        QVERIFY(m_state->gblnWindowOpen);
        window->close();
    }, 3000);
    return entry.callZorvane(url, QStringLiteral("A page"));
}

void TstEntry::walk_data()
{
    QTest::addColumn<QVariant>("url");
    QTest::addColumn<QList<FakeWindowSpec>>("windows");
    QTest::addColumn<qint64>("foreground");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QStringList>("navigated");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<QString>("storedUrl");

    const QList<FakeWindowSpec> onePage{{kBrowser, 42, kPage}};
    QTest::newRow("match") << QVariant(kPage) << onePage << qint64(42) << int(mb::No) << false << QStringList()
                           << true << kPage;
    QTest::newRow("mismatch, yes") << QVariant(QStringLiteral("http://example.test/frame.html")) << onePage
                                   << qint64(42) << int(mb::Yes) << true
                                   << QStringList{QStringLiteral("http://example.test/frame.html")} << false
                                   << QStringLiteral("http://example.test/frame.html");
    QTest::newRow("mismatch, no") << QVariant(QStringLiteral("http://example.test/frame.html")) << onePage
                                  << qint64(42) << int(mb::No) << true << QStringList() << false
                                  << QStringLiteral("http://example.test/frame.html");
    QTest::newRow("file: never asks") << QVariant(QStringLiteral("file:///tmp/other.html")) << onePage
                                      << qint64(42) << int(mb::No) << false << QStringList() << true
                                      << QStringLiteral("file:///tmp/other.html");
    QTest::newRow("File: never asks") << QVariant(QStringLiteral("File:///tmp/other.html")) << onePage
                                      << qint64(42) << int(mb::No) << false << QStringList() << true
                                      << QStringLiteral("File:///tmp/other.html");
    QTest::newRow("spaces around the address") << QVariant(QStringLiteral("  ") + kPage + QStringLiteral(" "))
                                               << onePage << qint64(42) << int(mb::No) << true << QStringList()
                                               << false << kPage;
    QTest::newRow("foreground is not a browser") << QVariant(kPage) << onePage << qint64(7) << int(mb::No) << false
                                                 << QStringList() << false << kPage;
    QTest::newRow("folder window with the same handle")
        << QVariant(kPage) << QList<FakeWindowSpec>{{kFolderView, 42, kPage}} << qint64(42) << int(mb::No) << false
        << QStringList() << false << kPage;
    QTest::newRow("folder window skipped, browser behind it matches")
        << QVariant(kPage) << QList<FakeWindowSpec>{{kFolderView, 42, kPage}, {kBrowser, 42, kPage}} << qint64(42)
        << int(mb::No) << false << QStringList() << true << kPage;
    QTest::newRow("browser name in another case")
        << QVariant(kPage) << QList<FakeWindowSpec>{{QStringLiteral("/opt/Z/IEXPLORE"), 42, kPage}} << qint64(42)
        << int(mb::No) << false << QStringList() << true << kPage;
    QTest::newRow("first match stops the walk")
        << QVariant(kPage)
        << QList<FakeWindowSpec>{{kBrowser, 42, QStringLiteral("http://elsewhere.test/")}, {kBrowser, 42, kPage}}
        << qint64(42) << int(mb::No) << true << QStringList() << false << kPage;
    QTest::newRow("no windows at all") << QVariant(kPage) << QList<FakeWindowSpec>() << qint64(42) << int(mb::No)
                                       << false << QStringList() << false << kPage;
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
    m_messages.answerNext(answer);

    Zorvane entry(*m_state, ports(), m_browser);
    bool shown = false;
    const QString result = callAndClose(entry, url, &shown);

    QCOMPARE(result, QString());
    QCOMPARE(shown, windowShown);
    QCOMPARE(m_browser.navigated, navigated);
    QCOMPARE(m_browser.madeVisible, navigated.size());
    QCOMPARE(m_state->gstrCurrUrl, storedUrl);
    // Boxes of the entry itself (the main window may show its own).
    QList<ShownBox> entryBoxes;
    for (const ShownBox& box : m_messages.shown) {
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
    QVERIFY(!m_state->gblnWindowOpen);
}

void TstEntry::shellWindowsAreKeptPerThread()
{
    m_desktop.foreground = 99; // no match: nothing opens
    Zorvane first(*m_state, ports(), m_browser);
    first.callZorvane(kPage);
    Zorvane second(*m_state, ports(), m_browser);
    second.callZorvane(kPage);
    QCOMPARE(m_browser.shellWindowsCreated, 1);

    // Another thread, with its own state, has its own collection.
    std::thread other([this] {
        LibraryState state(m_config->path());
        Zorvane entry(state, ports(), m_browser);
        entry.callZorvane(kPage);
    });
    other.join();
    QCOMPARE(m_browser.shellWindowsCreated, 2);
}

void TstEntry::windowAlreadyOpenOnThisThread()
{
    m_browser.windows = {{kBrowser, 42, kPage}};
    m_desktop.foreground = 42;
    Zorvane entry(*m_state, ports(), m_browser);
    m_state->gblnWindowOpen = true; // a capture window is open on this thread
    bool shown = false;
    QCOMPARE(callAndClose(entry, kPage, &shown), QString());
    QVERIFY(!shown);
    m_state->gblnWindowOpen = false;
}

void TstEntry::closingTheWindowAllowsTheNextCall()
{
    m_browser.windows = {{kBrowser, 42, kPage}};
    m_desktop.foreground = 42;
    for (int round = 0; round < 2; ++round) {
        Zorvane entry(*m_state, ports(), m_browser);
        bool shown = false;
        callAndClose(entry, kPage, &shown);
        QVERIFY2(shown, qPrintable(QStringLiteral("round %1").arg(round)));
        QVERIFY(!m_state->gblnWindowOpen);
        QVERIFY(entry.mainWindow());
    }
}

void TstEntry::automationErrorReachesTheCaller()
{
    m_browser.failCreation = true;
    Zorvane entry(*m_state, ports(), m_browser);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, entry.callZorvane(kPage));
    QVERIFY(m_messages.shown.isEmpty());
}

QTEST_MAIN(TstEntry)
#include "tst_entry.moc"
