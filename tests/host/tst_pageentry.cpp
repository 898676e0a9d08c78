// The library's way in for a page a program already holds (the host's): the
// same main window, modal, over the given address and document; its start-up
// scan lists the document's movies against that address.
#include "library/core/mflashdefdll.h"
#include "library/entry/pageentry.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/htmldocument/staticdocument.h"
#include "support/modalhelper.h"
#include "support/files.h"
#include "support/windowfixture.h"
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;
using namespace zv::test;

namespace {
const QString kPage = QStringLiteral("http://127.0.0.1:8080/dir/page.html");
const QByteArray kMarkup = "<html><body><embed src=\"a.swf\"><object><param name=\"movie\" value=\"/b.swf?x=1&amp;y=2\">"
                           "</object><embed src=\"song.mp3\"></body></html>";
} // namespace

class TstPageEntry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void opensOnThePage_data();
    void opensOnThePage();
    void nothingWhileAWindowIsOpen();
    void aNewEntryLeavesTheOpenWindowAlone();

private:
    std::unique_ptr<WindowFixture> m_fixture;
};

void TstPageEntry::init()
{
    m_fixture = std::make_unique<WindowFixture>();
    QVERIFY(m_fixture->isValid());
    // An empty favorites store: the window asks nothing before it lists.
    QVERIFY(writeFile(m_fixture->filePath(QStringLiteral("Path.txt")), QByteArray()));
}

void TstPageEntry::cleanup()
{
    cancelPendingModals();
}

void TstPageEntry::opensOnThePage_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("storedUrl");
    QTest::addColumn<QStringList>("addresses");

    const QStringList both{QStringLiteral("http://127.0.0.1:8080/dir/a.swf"),
                           QStringLiteral("http://127.0.0.1:8080/b.swf?x=1&y=2")};
    QTest::newRow("page") << kPage << true << kPage << both;
    QTest::newRow("spaces around the address") << QStringLiteral("  ") + kPage + QStringLiteral(" ") << true << kPage
                                               << both;
    QTest::newRow("empty address") << QString() << false << QString() << QStringList();
    QTest::newRow("only spaces") << QStringLiteral("   ") << false << QString() << QStringList();
}

void TstPageEntry::opensOnThePage()
{
    QFETCH(QString, url);
    QFETCH(bool, shown);
    QFETCH(QString, storedUrl);
    QFETCH(QStringList, addresses);

    PageEntry entry(m_fixture->state, m_fixture->ports());
    bool sawBeforeShow = false;
    bool wasShown = false;
    QStringList listed;
    onNextModal(QStringLiteral("frmZorvaneDLL"), [&](QWidget* widget) {
        wasShown = true;
        auto* window = static_cast<frmZorvaneDLL*>(widget);
        QTRY_COMPARE(window->movieRows().size(), addresses.size());
        for (const MovieRow& row : window->movieRows())
            listed << row.url;
        window->close();
    }, 3000);
    auto document = std::make_shared<StaticDocument>(kMarkup, url.trimmed());
    entry.callZorvaneOnPage(url, QStringLiteral("标题"), document, QStringLiteral("/opt/zorvane/zorvane-host"),
                            [&](frmZorvaneDLL& window) { sawBeforeShow = !window.isVisible(); });
    QCOMPARE(wasShown, shown);
    QCOMPARE(sawBeforeShow, shown);
    QCOMPARE(m_fixture->state.gstrCurrUrl, storedUrl);
    QCOMPARE(listed, addresses);
    QVERIFY(!m_fixture->state.gblnWindowOpen);
    QVERIFY(m_fixture->messages.shown.isEmpty());
}

void TstPageEntry::nothingWhileAWindowIsOpen()
{
    PageEntry entry(m_fixture->state, m_fixture->ports());
    m_fixture->state.gblnWindowOpen = true; // a main window of this thread is open
    bool called = false;
    entry.callZorvaneOnPage(kPage, QString(), std::make_shared<StaticDocument>(kMarkup, kPage), QString(),
                            [&](frmZorvaneDLL&) { called = true; });
    QVERIFY(!called);
    QVERIFY(!entry.mainWindow());
    QVERIFY(!m_fixture->state.gobjIEWindow);
    m_fixture->state.gblnWindowOpen = false;
}

// The window says whether it is open: an entry made while one is open (a
// second capture on the same thread) must not open a second window.
void TstPageEntry::aNewEntryLeavesTheOpenWindowAlone()
{
    m_fixture->state.gblnWindowOpen = true; // a main window of this thread is open
    PageEntry entry(m_fixture->state, m_fixture->ports());
    QVERIFY(m_fixture->state.gblnWindowOpen);
    bool called = false;
    entry.callZorvaneOnPage(kPage, QString(), std::make_shared<StaticDocument>(kMarkup, kPage), QString(),
                            [&](frmZorvaneDLL&) { called = true; });
    QVERIFY(!called);
    QVERIFY(!entry.mainWindow());
    m_fixture->state.gblnWindowOpen = false;
}

QTEST_MAIN(TstPageEntry)
#include "tst_pageentry.moc"
