#include "library/core/mflashdefdll.h"
#include "platform/desktop/dbusdesktop.h"
#include "fakes/fixedclock.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/forms/frmflashrenamedll.h"
#include "library/forms/frmzorvanedll.h"
#include "support/modalhelper.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

using namespace zv;
using namespace zv::test;

class TstRename : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dialogResult_data();
    void dialogResult();
    void topHighlightedRowIsRenamed();
    void nothingHighlighted();
    void flashGetExplainsAndNeverOpens();
    void dialogLayout();

private:
    // Unlike the other test files, m_settings is a plain member here, not a pointer.
    WindowPorts ports() { return WindowPorts{m_settings, m_messages, m_clock, m_folders, m_desktop, m_transfer}; }
    std::unique_ptr<frmZorvaneDLL> makeWindow(int tool, const QStringList& names);
    QTemporaryDir m_dir;
    ScriptedMessageBoxes m_messages;
    // Members are built in declaration order, so m_dir exists before the hive takes a path inside
    // it, and the hive exists before m_settings refers to it.
    RegistryHive m_hive{m_dir.filePath(QStringLiteral("hive.reg"))};
    RegistrySettings m_settings{m_hive};
    FixedClock m_clock;
    ScriptedFolderChooser m_folders;
    DbusDesktop m_desktop;
    QtTransfer m_transfer;
    std::unique_ptr<LibraryState> m_state;
};

void TstRename::cleanup()
{
    cancelPendingModals();
}

void TstRename::init()
{
    m_state = std::make_unique<LibraryState>(m_dir.path());
    m_messages = ScriptedMessageBoxes();
}

std::unique_ptr<frmZorvaneDLL> TstRename::makeWindow(int tool, const QStringList& names)
{
    auto window = std::make_unique<frmZorvaneDLL>(*m_state, ports());
    window->optDlTool[tool]->setChecked(true);
    for (const QString& name : names)
        window->addMovieRow(name, QStringLiteral("http://host/") + name);
    return window;
}

void TstRename::dialogResult_data()
{
    QTest::addColumn<QString>("action"); // "ok", "cancel" or "closebox"
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");

    // Traces from the shown name " Flash_1.swf ": OK trims the typed text, so "  intro.swf  "
    // becomes "intro.swf". An empty box keeps the original name untouched. Only spaces trim to "".
    // Cancel keeps the original name. The close box stores the original trimmed to "Flash_1.swf".
    QTest::newRow("ok with a new name") << "ok" << "intro.swf" << "intro.swf";
    QTest::newRow("ok trims outer spaces") << "ok" << "  intro.swf  " << "intro.swf";
    QTest::newRow("ok keeps inner spaces") << "ok" << "my intro.swf" << "my intro.swf";
    QTest::newRow("ok with an empty box") << "ok" << "" << " Flash_1.swf ";
    QTest::newRow("ok with only spaces") << "ok" << "   " << "";
    QTest::newRow("cancel") << "cancel" << "other.swf" << " Flash_1.swf ";
    QTest::newRow("close box trims the name") << "closebox" << "other.swf" << "Flash_1.swf";
}

void TstRename::dialogResult()
{
    QFETCH(QString, action);
    QFETCH(QString, typed);
    QFETCH(QString, expected);

    auto window = makeWindow(2, {QStringLiteral(" Flash_1.swf ")});
    window->lsvFlashUrl->topLevelItem(0)->setSelected(true);
    QString shownName;
    bool focusInBox = false;
    onNextModal(QStringLiteral("frmflashRenameDll"), [&](QWidget* widget) {
        // The cast relies on the handler being matched to an object named frmflashRenameDll.
        auto* dialog = static_cast<frmflashRenameDll*>(widget);
        shownName = dialog->txtFlashName->text();
        focusInBox = dialog->focusWidget() == dialog->txtFlashName;
        dialog->txtFlashName->setText(typed);
        if (action == QLatin1String("ok"))
            QTest::mouseClick(dialog->cmdOk, Qt::LeftButton);
        else if (action == QLatin1String("cancel"))
            QTest::mouseClick(dialog->cmdExit, Qt::LeftButton);
        else
            dialog->close();
    });
    window->lsvFlashUrl_DblClick();
    // The dialog shows the row's name exactly, spaces included, with focus already in the text
    // box.
    QCOMPARE(shownName, QStringLiteral(" Flash_1.swf "));
    QVERIFY(focusInBox);
    QCOMPARE(window->movieRows().first().name, expected);
    // The URL is unchanged in every case; only the name is ever edited.
    QCOMPARE(window->movieRows().first().url, QStringLiteral("http://host/ Flash_1.swf "));
}

void TstRename::topHighlightedRowIsRenamed()
{
    auto window = makeWindow(0, {QStringLiteral("a.swf"), QStringLiteral("b.swf"), QStringLiteral("c.swf")});
    // Rows 2 then 1 are selected. The dialog offers b.swf, the topmost selected row, not the one
    // selected last.
    window->lsvFlashUrl->topLevelItem(2)->setSelected(true);
    window->lsvFlashUrl->topLevelItem(1)->setSelected(true);
    onNextModal(QStringLiteral("frmflashRenameDll"), [](QWidget* widget) {
        auto* dialog = static_cast<frmflashRenameDll*>(widget);
        QCOMPARE(dialog->txtFlashName->text(), QStringLiteral("b.swf"));
        dialog->txtFlashName->setText(QStringLiteral("new.swf"));
        QTest::mouseClick(dialog->cmdOk, Qt::LeftButton);
    });
    window->lsvFlashUrl_DblClick();
    const QList<MovieRow> rows = window->movieRows();
    QCOMPARE(rows.at(0).name, QStringLiteral("a.swf"));
    QCOMPARE(rows.at(1).name, QStringLiteral("new.swf"));
    QCOMPARE(rows.at(2).name, QStringLiteral("c.swf"));
    // With option 0 chosen, renaming shows no message box.
    QVERIFY(m_messages.shown.isEmpty());
}

void TstRename::nothingHighlighted()
{
    auto window = makeWindow(2, {QStringLiteral("a.swf")});
    bool opened = false;
    onNextModal(QStringLiteral("frmflashRenameDll"), [&](QWidget* dialog) {
        opened = true;
        dialog->close();
    }, 300);
    // No row is selected, so the double-click opens nothing.
    window->lsvFlashUrl_DblClick();
    // The dialog is modal: had it opened, it would have been answered before
    // the double-click returned. Nothing was left to open it later either.
    QVERIFY(!opened);
    QCoreApplication::processEvents();
    QVERIFY(!opened);
    // Confirms no modal dialog was left open.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(window->movieRows().first().name, QStringLiteral("a.swf"));
}

void TstRename::flashGetExplainsAndNeverOpens()
{
    // With option 1 chosen, the double-click shows one information box instead of the dialog.
    auto window = makeWindow(1, {QStringLiteral("a.swf")});
    window->lsvFlashUrl->topLevelItem(0)->setSelected(true);
    bool opened = false;
    onNextModal(QStringLiteral("frmflashRenameDll"), [&](QWidget* dialog) {
        opened = true;
        dialog->close();
    }, 300);
    window->lsvFlashUrl_DblClick();
    // The dialog is modal: had it opened, it would have been answered before
    // the double-click returned. Nothing was left to open it later either.
    QVERIFY(!opened);
    QCoreApplication::processEvents();
    QVERIFY(!opened);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(m_messages.shown.size(), 1);
    QCOMPARE(m_messages.shown.first().text,
             QStringLiteral("使用网际快车下载时，文件名称不起作用！\n可以在下载完成后，在对应收藏夹对文件重命名！"));
    QCOMPARE(m_messages.shown.first().title, QStringLiteral("Zorvane文件命名"));
    QCOMPARE(m_messages.shown.first().style, int(mb::Information));
}

void TstRename::dialogLayout()
{
    // The dialog's constructor copies gstrNewName into its text box.
    m_state->gstrNewName = QStringLiteral("x.swf");
    frmflashRenameDll dialog(*m_state);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("重命名"));
    QCOMPARE(dialog.size(), QSize(316, 107));
    QCOMPARE(dialog.txtFlashName->maxLength(), 50);
    QCOMPARE(dialog.txtFlashName->text(), QStringLiteral("x.swf"));
    QCOMPARE(dialog.cmdOk->text(), QStringLiteral("确定"));
    QCOMPARE(dialog.cmdExit->text(), QStringLiteral("取消"));
    // Tab moves from the text box to OK.
    QCOMPARE(dialog.txtFlashName->nextInFocusChain(), static_cast<QWidget*>(dialog.cmdOk));
}

QTEST_MAIN(TstRename)
#include "tst_rename.moc"
