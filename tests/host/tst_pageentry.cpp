// The library's way in for a page a program already holds (the host's): the
// same main window, modal, over the given address and document; its start-up
// scan lists the document's movies against that address.
#include "library/core/mflashdefdll.h"
#include "platform/desktop/dbusdesktop.h"
#include "library/entry/pageentry.h"
#include "fakes/fixedclock.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/htmldocument/staticdocument.h"
#include "support/modalhelper.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"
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

private:
    WindowPorts ports() { return WindowPorts{*m_settings, m_messages, m_clock, m_folders, m_desktop, m_transfer}; }
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RegistryHive> m_hive;
    std::unique_ptr<RegistrySettings> m_settings;
    ScriptedMessageBoxes m_messages;
    FixedClock m_clock;
    ScriptedFolderChooser m_folders;
    DbusDesktop m_desktop;
    QtTransfer m_transfer;
    std::unique_ptr<LibraryState> m_state;
};

void TstPageEntry::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // An empty favorites store: the window asks nothing before it lists.
    QFile store(m_dir->filePath(QStringLiteral("Path.txt")));
    QVERIFY(store.open(QIODevice::WriteOnly));
    m_state = std::make_unique<LibraryState>(m_dir->path());
    m_hive = std::make_unique<RegistryHive>(m_dir->filePath(QStringLiteral("hive.reg")));
    m_settings = std::make_unique<RegistrySettings>(*m_hive);
    m_messages = ScriptedMessageBoxes();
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

    PageEntry entry(*m_state, ports());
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
    QCOMPARE(m_state->gstrCurrUrl, storedUrl);
    QCOMPARE(listed, addresses);
    QVERIFY(!m_state->gblnWindowOpen);
    QVERIFY(m_messages.shown.isEmpty());
}

void TstPageEntry::nothingWhileAWindowIsOpen()
{
    PageEntry entry(*m_state, ports());
    m_state->gblnWindowOpen = true; // a main window of this thread is open
    bool called = false;
    entry.callZorvaneOnPage(kPage, QString(), std::make_shared<StaticDocument>(kMarkup, kPage), QString(),
                            [&](frmZorvaneDLL&) { called = true; });
    QVERIFY(!called);
    QVERIFY(!entry.mainWindow());
    QVERIFY(!m_state->gobjIEWindow);
    m_state->gblnWindowOpen = false;
}

QTEST_MAIN(TstPageEntry)
#include "tst_pageentry.moc"
