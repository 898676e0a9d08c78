/*
 * Tests the main library window against fakes and real platform parts: a registry hive file in a
 * temporary directory, scripted message boxes and folder chooser, a fixed clock, and the real
 * desktop and transfer ports. init gives each test a new temporary directory holding both the hive
 * and the LibraryState, so settings and favorites never carry over from one test to the next.
 * cleanup drops modal handlers that are still queued. makeWindow reads the current m_state and
 * m_settings, so any test that replaces the hive or settings must do so before calling it. The
 * tests cover control texts and geometry, the start-up one-shot that enables Download before the
 * scan, the download-tool setting, and the favorites list with its right-click menu.
 */
#include "library/core/mflashdefdll.h"
#include "platform/desktop/dbusdesktop.h"
#include "fakes/fixedclock.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/forms/frmzorvanedll.h"
#include "support/modalhelper.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"
#include "zorvane/common/records.h"
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

using namespace zv;
using namespace zv::test;

namespace {
// The application and section the window's settings live under. A lookup with an upper-case
// application name still finds them, as optionClickWritesTheSettingAtOnce shows.
const QString kApp = QStringLiteral("zorvane");
const QString kSection = QStringLiteral("RuridAder");
} // namespace

class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controls_data();
    void controls();
    void layout();
    void downloadButtonEnabledByTheOneShotBeforeTheScan();
    void oneShotFiresOnceAcrossActivations();
    void toolFromSetting_data();
    void toolFromSetting();
    void optionClickWritesTheSettingAtOnce();
    void unreadableHiveBehavesLikeNoSettings();
    void closeBoxClearsWindowOpen();
    void loadReadsRememberedFavorite();
    void favoritesLoadOnActivationAndMenuFollowsTheSelection();
    void missingStoreAskedOnEveryActivation();

private:
    // Built on each call from references to the members. *m_settings is dereferenced at that
    // moment, so this is only valid after init has run.
    WindowPorts ports() { return WindowPorts{*m_settings, m_messages, m_clock, m_folders, m_desktop, m_transfer}; }
    std::unique_ptr<frmZorvaneDLL> makeWindow();

    // Recreated in every init. The hive file, Path.txt and the LibraryState root all sit inside
    // it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RegistryHive> m_hive;
    std::unique_ptr<RegistrySettings> m_settings;
    ScriptedMessageBoxes m_messages;
    FixedClock m_clock;
    ScriptedFolderChooser m_folders;
    DbusDesktop m_desktop;
    QtTransfer m_transfer;
    // The tests read its g* fields to see what the window stored.
    std::unique_ptr<LibraryState> m_state;
};

void TstMainWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_hive = std::make_unique<RegistryHive>(m_dir->filePath(QStringLiteral("hive.reg")));
    m_settings = std::make_unique<RegistrySettings>(*m_hive);
    // Resets the recorded boxes, so each test's shown list starts empty.
    m_messages = ScriptedMessageBoxes();
    m_state = std::make_unique<LibraryState>(m_dir->path());
}

void TstMainWindow::cleanup()
{
    // Discards any handler registered with onNextModal that no dialog used, so it cannot answer a
    // dialog in the next test.
    cancelPendingModals();
}

std::unique_ptr<frmZorvaneDLL> TstMainWindow::makeWindow()
{
    return std::make_unique<frmZorvaneDLL>(*m_state, ports());
}

void TstMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("hidden");

    // Columns are object name, shown text, tool tip, enabled and hidden. Only cmdDownLoad starts
    // disabled, and only cmdDown and pbFlashPB start hidden.
    QTest::newRow("Label3") << "Label3" << "Zorvane" << "" << true << false;
    QTest::newRow("Label1") << "Label1" << "下载方式" << "" << true << false;
    QTest::newRow("optDlTool(0)") << "optDlTool_0" << "网络蚂蚁下载" << "使用网络蚂蚁下载请先打开网络蚂蚁" << true << false;
    QTest::newRow("optDlTool(1)") << "optDlTool_1" << "网际快车下载" << "使用网际快车下载请先打开网际快车" << true << false;
    QTest::newRow("optDlTool(2)") << "optDlTool_2" << "直接下载" << "" << true << false;
    QTest::newRow("chkPreview") << "chkPreview" << "Flash预览" << "" << true << false;
    QTest::newRow("Text1") << "Text1" << "收藏夹" << "" << true << false;
    // lstPack is none of the three widget kinds read below, so its shown text stays empty and the
    // row expects "".
    QTest::newRow("lstPack") << "lstPack" << "" << "按右键管理收藏夹" << true << false;
    QTest::newRow("cmdDownLoad") << "cmdDownLoad" << "下载" << "" << false << false;
    QTest::newRow("cmdSys") << "cmdSys" << "系统信息" << "" << true << false;
    QTest::newRow("cmdExit") << "cmdExit" << "退出" << "" << true << false;
    QTest::newRow("cmdDown") << "cmdDown" << "Download" << "" << true << true;
    QTest::newRow("pbFlashPB") << "pbFlashPB" << "" << "" << true << true;
}

void TstMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(bool, enabled);
    QFETCH(bool, hidden);

    auto window = makeWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Zorvane 1.9"));
    // Looks the control up by object name. Elements of the optDlTool array are named with an
    // "_index" suffix.
    auto* control = window->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QString shown;
    // Text is read only from buttons, labels and line edits. Any other kind leaves shown empty.
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        shown = button->text();
    else if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        shown = edit->text();
    QCOMPARE(shown, text);
    QCOMPARE(control->toolTip(), toolTip);
    QCOMPARE(control->isEnabled(), enabled);
    QCOMPARE(control->isHidden(), hidden);
}

void TstMainWindow::layout()
{
    auto window = makeWindow();
    QCOMPARE(window->size(), QSize(544, 358));
    // Equal minimum and maximum sizes make the window fixed-size.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!(window->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(window->lsvFlashUrl->geometry(), QRect(0, 50, 543, 140));
    QCOMPARE(window->lsvFlashUrl->headerItem()->text(0), QStringLiteral("名称"));
    QCOMPARE(window->lsvFlashUrl->headerItem()->text(1), QStringLiteral("地址"));
    QCOMPARE(window->cmdDownLoad->geometry(), QRect(440, 226, 63, 21));
    QVERIFY(window->chkPreview->isChecked());
    QCOMPARE(window->pbFlashPB->minimum(), 0);
    QCOMPARE(window->pbFlashPB->maximum(), 100);
    // Both timers are configured at construction but not running. They only start once the window
    // is shown.
    QCOMPARE(window->tmFlash->interval(), 100);
    QCOMPARE(window->tmStutsBar->interval(), 500);
    QVERIFY(!window->tmFlash->isActive());
    QVERIFY(!window->tmStutsBar->isActive());
    QCOMPARE(window->sbPanel1->text(), QString());
    QCOMPARE(window->sbPanel2->text(), QString());
    const QStringList menu{window->mnuAdd->text(), window->mnuModify->text(), window->mnuDelete->text()};
    QCOMPARE(menu, (QStringList{QStringLiteral("增加"), QStringLiteral("修改"), QStringLiteral("删除")}));
    QCOMPARE(window->mnuPack->title(), QStringLiteral("收藏夹"));
}

void TstMainWindow::downloadButtonEnabledByTheOneShotBeforeTheScan()
{
    auto window = makeWindow();
    bool enabledWhenScanStarted = false;
    int scans = 0;
    // Records the button's state at the moment the scan begins. This proves the one-shot enabled
    // Download before scanning rather than after.
    connect(window.get(), &frmZorvaneDLL::scanStarting, this, [&] {
        enabledWhenScanStarted = window->cmdDownLoad->isEnabled();
        ++scans;
    });
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Right after exposure the one-shot has not fired yet.
    QVERIFY(!window->cmdDownLoad->isEnabled()); // first paint: disabled
    // Spins the event loop until the one-shot timer has run the scan.
    QTRY_COMPARE(scans, 1);
    QVERIFY(enabledWhenScanStarted);
    // The one-shot leaves tmFlash stopped after firing.
    QVERIFY(!window->tmFlash->isActive());
}

void TstMainWindow::oneShotFiresOnceAcrossActivations()
{
    auto window = makeWindow();
    int scans = 0;
    connect(window.get(), &frmZorvaneDLL::scanStarting, this, [&] { ++scans; });
    window->show();
    QTRY_COMPARE(scans, 1);
    // A library dialog closing reactivates the window: no second scan.
    window->addMovieRow(QStringLiteral("Flash_1.swf"), QStringLiteral("http://h/a.swf"));
    window->lsvFlashUrl->topLevelItem(0)->setSelected(true);
    onNextModal(QStringLiteral("frmflashRenameDll"), [](QWidget* dialog) { dialog->close(); });
    window->lsvFlashUrl_DblClick();
    // A further explicit activation. mintActivated still ends at 1, and no second scan starts.
    window->Form_Activate();
    // The scan comes only from the one-shot timer, which stays stopped.
    QVERIFY(!window->tmFlash->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(scans, 1);
    QCOMPARE(window->mintActivated, qint16(1));
}

void TstMainWindow::toolFromSetting_data()
{
    QTest::addColumn<QString>("stored"); // "<none>": no setting at all
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("afterLoad");

    // Only "0", "1" and "2" select their own option. Empty, text, out-of-range and overflowing
    // values fall back to option 2. Every row ends with the selected index stored; for example,
    // "7" leaves option 2 checked and the setting reads "2".
    QTest::newRow("no setting") << "<none>" << 2 << "2";
    QTest::newRow("0") << "0" << 0 << "0";
    QTest::newRow("1") << "1" << 1 << "1";
    QTest::newRow("2") << "2" << 2 << "2";
    QTest::newRow("empty") << "" << 2 << "2";
    QTest::newRow("text") << "abc" << 2 << "2";
    QTest::newRow("7") << "7" << 2 << "2";
    QTest::newRow("-1") << "-1" << 2 << "2";
    QTest::newRow("huge") << "99999999999999999999" << 2 << "2";
}

void TstMainWindow::toolFromSetting()
{
    QFETCH(QString, stored);
    QFETCH(int, selected);
    QFETCH(QString, afterLoad);
    if (stored != QLatin1String("<none>"))
        QVERIFY(m_settings->saveSetting(kApp, kSection, QStringLiteral("RuridAderTool"), stored));

    auto window = makeWindow();
    QCOMPARE(int(window->mintDlTool), selected);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(window->optDlTool[i]->isChecked(), i == selected);
    // The selection went through the click handler only where it changed.
    QCOMPARE(m_settings->getSetting(kApp, kSection, QStringLiteral("RuridAderTool"), QStringLiteral("<none>")),
             afterLoad);
}

void TstMainWindow::optionClickWritesTheSettingAtOnce()
{
    {
        auto window = makeWindow();
        // A real mouse click on the radio button runs its handler, which updates mintDlTool and
        // writes the setting immediately rather than at close.
        QTest::mouseClick(window->optDlTool[1], Qt::LeftButton);
        QCOMPARE(int(window->mintDlTool), 1);
        QCOMPARE(m_settings->getSetting(kApp, kSection, QStringLiteral("RuridAderTool")), QStringLiteral("1"));
        QTest::mouseClick(window->optDlTool[0], Qt::LeftButton);
        QCOMPARE(m_settings->getSetting(kApp, kSection, QStringLiteral("RuridAderTool")), QStringLiteral("0"));
    }
    // The next window brings the choice back; the application name matches in any case.
    QCOMPARE(m_settings->getSetting(QStringLiteral("ZORVANE"), kSection, QStringLiteral("RuridAderTool")),
             QStringLiteral("0"));
    // The first window was destroyed at the end of the block. This new one reads the stored "0"
    // back.
    auto next = makeWindow();
    QVERIFY(next->optDlTool[0]->isChecked());
}

void TstMainWindow::unreadableHiveBehavesLikeNoSettings()
{
    // A directory where the hive file should be: nothing can be read or written.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked.reg"));
    // Creating a directory at the hive's path makes the file impossible to open.
    QVERIFY(QDir().mkpath(blocked));
    // Replaced before makeWindow, because ports() dereferences m_settings only when it is called.
    m_hive = std::make_unique<RegistryHive>(blocked);
    m_settings = std::make_unique<RegistrySettings>(*m_hive);
    auto window = makeWindow();
    // Same result as having no setting: option 2 and an empty favorite name.
    QCOMPARE(int(window->mintDlTool), 2);
    QVERIFY(window->optDlTool[2]->isChecked());
    QCOMPARE(m_state->gstrPackName, QString());
}

void TstMainWindow::closeBoxClearsWindowOpen()
{
    auto window = makeWindow();
    // Already true after construction, before the window is ever shown.
    QVERIFY(m_state->gblnWindowOpen); // set at load
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Closing the window clears the open mark.
    window->close();
    QVERIFY(!m_state->gblnWindowOpen);
}

void TstMainWindow::loadReadsRememberedFavorite()
{
    // RuridAderPath holds a favorite's name. It is read into gstrPackName during construction,
    // without showing the window.
    QVERIFY(m_settings->saveSetting(kApp, kSection, QStringLiteral("RuridAderPath"), QStringLiteral("动画")));
    auto window = makeWindow();
    QCOMPARE(m_state->gstrPackName, QStringLiteral("动画"));
}

void TstMainWindow::favoritesLoadOnActivationAndMenuFollowsTheSelection()
{
    // Path.txt in the state directory pairs favorite names with folders. The remembered favorite
    // is the second record.
    QVERIFY(writeRecordFile(m_dir->filePath(QStringLiteral("Path.txt")),
                            {{QStringLiteral("动画"), QStringLiteral("/srv/flash/a")},
                             {QStringLiteral("游戏"), QStringLiteral("/srv/flash/g")}}));
    QVERIFY(m_settings->saveSetting(kApp, kSection, QStringLiteral("RuridAderPath"), QStringLiteral("游戏")));
    auto window = makeWindow();
    window->show();
    // The list is filled on activation, not at construction, so the test waits for it.
    QTRY_COMPARE(window->lstPack->count(), 2);
    // Row 1 is the remembered favorite. Its folder becomes gstrSavePath and the status-panel text
    // and tool tip.
    QCOMPARE(window->lstPack->currentRow(), 1);
    QCOMPARE(m_state->gstrSavePath, QStringLiteral("/srv/flash/g"));
    QCOMPARE(window->sbPanel2->text(), QStringLiteral("保存目录：/srv/flash/g"));
    QCOMPARE(window->sbPanel2->toolTip(), QStringLiteral("/srv/flash/g"));

    // A right press pops the menu up without changing the selection.
    const QPoint onFirst = window->lstPack->visualItemRect(window->lstPack->item(0)).center();
    QTest::mousePress(window->lstPack->viewport(), Qt::RightButton, {}, onFirst);
    QTRY_VERIFY(window->mnuPack->isVisible());
    // A right press opens the menu without moving the current row.
    QCOMPARE(window->lstPack->currentRow(), 1);
    QVERIFY(window->mnuAdd->isEnabled());
    QVERIFY(window->mnuModify->isEnabled());
    QVERIFY(window->mnuDelete->isEnabled());
    window->mnuPack->hide();
    // Waits until the popup has closed; while it is open, key presses would go to the menu instead
    // of the list.
    QTRY_VERIFY(!QApplication::activePopupWidget());

    // Choosing another line makes that favorite current and remembers it.
    window->lstPack->setFocus();
    // Up moves from row 1 to row 0. That updates the save path and stores the new favorite's name.
    QTest::keyClick(window->lstPack, Qt::Key_Up);
    QCOMPARE(window->lstPack->currentRow(), 0);
    QCOMPARE(m_state->gstrSavePath, QStringLiteral("/srv/flash/a"));
    QCOMPARE(m_settings->getSetting(kApp, kSection, QStringLiteral("RuridAderPath")), QStringLiteral("动画"));

    // With nothing selected, only "增加" is offered.
    window->lstPack->setCurrentRow(-1);
    window->lstPack->clearSelection();
    QTest::mousePress(window->lstPack->viewport(), Qt::RightButton, {}, QPoint(2, window->lstPack->viewport()->height() - 2));
    QTRY_VERIFY(window->mnuPack->isVisible());
    QVERIFY(window->mnuAdd->isEnabled());
    QVERIFY(!window->mnuModify->isEnabled());
    QVERIFY(!window->mnuDelete->isEnabled());
    window->mnuPack->hide();
}

void TstMainWindow::missingStoreAskedOnEveryActivation()
{
    auto window = makeWindow();
    window->show();
    // The empty state directory has no Path.txt. Activation therefore shows an information box,
    // and gstrSavePath stays empty.
    QTRY_COMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text, QStringLiteral("收藏夹没有设置，请先设置，否则不能下载！"));
    QCOMPARE(m_messages.shown.first().title, QStringLiteral("Zorvane收藏夹管理"));
    QCOMPARE(m_messages.shown.first().style, int(mb::Information));
    // Closing a library dialog activates the window again: asked again.
    window->addMovieRow(QStringLiteral("a.swf"), QStringLiteral("http://h/a.swf"));
    window->lsvFlashUrl->topLevelItem(0)->setSelected(true);
    onNextModal(QStringLiteral("frmflashRenameDll"), [](QWidget* dialog) { dialog->close(); });
    window->lsvFlashUrl_DblClick();
    // The modal dialog closed before the double-click returned. That reactivation has already
    // shown the second box.
    QCOMPARE(m_messages.shown.size(), 2);
    QCOMPARE(m_state->gstrSavePath, QString());
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
