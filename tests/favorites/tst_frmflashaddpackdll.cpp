// The favorite editor dialog, offscreen: layout, the folder chooser, the
// checks of "确定" and the store it writes in both modes.
#include "library/forms/frmflashaddpackdll.h"
#include "library/core/mflashdefdll.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "favoritesfixture.h"
#include "zorvane/common/codepage.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

using namespace zv;
using namespace zv::test;

namespace {
// This is the title every editor box must carry, checked in checks, unwritable and
// savesOverDamagedStore.
const QString kTitle = QStringLiteral("Zorvane收藏夹管理");
// This message means the store could not be written and the favorites were left as they were.
const QString kSaveFailed = QStringLiteral("收藏夹不能保存，收藏夹没有改变！");
// rememberedName returns this default when RuridAderPath was never saved, so comparing against it
// shows nothing was remembered.
const QString kUnset = QStringLiteral("<unset>");

// The favorites as the main window's last load left them.
void loadArrays(LibraryState& state, const QList<std::pair<QString, QString>>& favorites)
{
    // The count is the number of favorites, while both arrays get one extra slot. For two
    // favorites, the count is 2 and the arrays have 3 entries, the last one empty.
    state.gintPackCount = qint32(favorites.size());
    state.gstrPackNames = QStringList(favorites.size() + 1);
    state.gstrPackPaths = QStringList(favorites.size() + 1);
    for (int i = 0; i < favorites.size(); ++i) {
        state.gstrPackNames[i] = favorites[i].first;
        state.gstrPackPaths[i] = favorites[i].second;
    }
}

// Runs fn on the modal dialog once it is up.
void whenEditorShown(std::function<void(frmflashaddPackDll&)> fn)
{
    // A zero-delay timer fires only once the event loop runs, which here means inside the modal
    // loop of mnuAdd_Click or mnuModify_Click. At that point the editor is the active modal
    // widget.
    QTimer::singleShot(0, [fn] {
        auto* editor = qobject_cast<frmflashaddPackDll*>(QApplication::activeModalWidget());
        QVERIFY(editor);
        fn(*editor);
    });
}

// Holds three well-formed records, each quoted name and path ending in CRLF, used as the store's
// starting content and as the expected unchanged result.
const QByteArray kThree = record("A", "/a") + record("B", "/b") + record("C", "/c");
} // namespace

class TstFrmflashaddPackDll : public QObject {
    Q_OBJECT
private slots:
    // The store is compared against UTF-8 literal bytes such as record("家里", ...), so the system
    // charset must be UTF-8 for the written bytes to match.
    void initTestCase() { codepage::setSystemCharset("UTF-8"); }

    void layout();
    void tabOrderAndFocus();
    void nameBoxTakesTwentyCharacters();
    void modifyFillsBoxes();

    void browseFillsDirectory();
    void browseCancelledKeepsDirectory();

    void addFirstFavoriteCreatesStore();
    void addAppendsKeepingContent();
    void addAfterLastLineWithoutLineEnd();
    void nameIsTrimmed();
    void checks_data();
    void checks();
    void modifyInPlace();
    void modifyKeepingItsName();
    void modifyDropsMalformedTail();
    void cancelChangesNothing();
    void closeBoxChangesNothing();
    void menuCommandsRunEditor();
    void modifyWithoutSelection();

    void unwritable_data();
    void unwritable();
    void savesOverDamagedStore_data();
    void savesOverDamagedStore();
    void modifyStoreShorterThanIndex();
    void modifyStoreMissing();
};

void TstFrmflashaddPackDll::layout()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("A");
    // In mode "A", with no favorites loaded, the editor starts with both boxes empty.
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);

    QCOMPARE(editor.windowTitle(), QStringLiteral("增加收藏夹"));
    QCOMPARE(editor.size(), QSize(406, 135));
    QCOMPARE(editor.Label1->text(), QStringLiteral("名称："));
    QCOMPARE(editor.Label1->geometry(), QRect(28, 28, 36, 12));
    QCOMPARE(editor.txtPackName->geometry(), QRect(94, 22, 215, 21));
    QCOMPARE(editor.Label2->text(), QStringLiteral("保存目录："));
    QCOMPARE(editor.Label2->geometry(), QRect(26, 62, 60, 12));
    QCOMPARE(editor.txtPackPath->geometry(), QRect(94, 56, 215, 21));
    QVERIFY(editor.txtPackPath->isReadOnly());
    QCOMPARE(editor.cmdPath->text(), QStringLiteral("浏览 ..."));
    QCOMPARE(editor.cmdPath->geometry(), QRect(320, 56, 63, 21));
    QCOMPARE(editor.cmdSave->text(), QStringLiteral("确定"));
    QCOMPARE(editor.cmdSave->geometry(), QRect(160, 94, 63, 21));
    QCOMPARE(editor.cmdExit->text(), QStringLiteral("取消"));
    QCOMPARE(editor.cmdExit->geometry(), QRect(246, 94, 63, 21));
    QCOMPARE(editor.txtPackName->text(), QString());
    QCOMPARE(editor.txtPackPath->text(), QString());

    // The caption stays the same in mode "M".
    loadArrays(fixture.state, {{"A", "/a"}});
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 0;
    frmflashaddPackDll modify(fixture.state, boxes, folders, *fixture.settings);
    QCOMPARE(modify.windowTitle(), QStringLiteral("增加收藏夹"));
}

void TstFrmflashaddPackDll::tabOrderAndFocus()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("A");
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    // Focus and screen geometry only hold once the window is actually exposed.
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.focusWidget(), editor.txtPackName);

    const QList<QWidget*> expected{editor.txtPackPath, editor.cmdPath, editor.cmdSave, editor.cmdExit,
                                   editor.txtPackName};
    // The walk follows the focus chain from the name box and skips widgets without tab focus, such
    // as the labels. The read-only directory box is still a tab stop, and the chain wraps back to
    // the name box.
    QWidget* widget = editor.txtPackName;
    for (QWidget* next : expected) {
        do
            widget = widget->nextInFocusChain();
        while (!(widget->focusPolicy() & Qt::TabFocus));
        QCOMPARE(widget, next);
    }

    // Centred on the screen.
    const QRect screen = editor.screen()->availableGeometry();
    // A one-pixel tolerance allows for rounding when the frame is centred on an odd-sized screen.
    QVERIFY(qAbs(editor.frameGeometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(editor.frameGeometry().center().y() - screen.center().y()) <= 1);
}

void TstFrmflashaddPackDll::nameBoxTakesTwentyCharacters()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("A");
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    // Twenty-six letters are typed and only the first twenty remain, "a" through "t", so the name
    // box limits typed input to 20 characters.
    QTest::keyClicks(editor.txtPackName, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
    QCOMPARE(editor.txtPackName->text(), QStringLiteral("abcdefghijklmnopqrst"));
}

void TstFrmflashaddPackDll::modifyFillsBoxes()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    // This name has 24 characters, more than typing allows. It stands for a store written by
    // another program.
    const QString longName = QStringLiteral("a name of twenty-five ch");
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b b"}, {longName, "/long"}});
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 1;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    // Index 1 selects "B", and its path is shown with its inner space intact.
    QCOMPARE(editor.txtPackName->text(), QStringLiteral("B"));
    QCOMPARE(editor.txtPackPath->text(), QStringLiteral("/b b"));

    // A longer name written by another program is shown whole.
    fixture.state.gintPackIndex = 2;
    frmflashaddPackDll longer(fixture.state, boxes, folders, *fixture.settings);
    QCOMPARE(longer.txtPackName->text(), longName);
}

void TstFrmflashaddPackDll::browseFillsDirectory()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    folders.chooseNext(QStringLiteral("/home/me/动画"));
    fixture.state.gstrPackMode = QStringLiteral("A");
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    QTest::mouseClick(editor.cmdPath, Qt::LeftButton);
    // The chooser is asked exactly once, with this prompt, and its answer fills the directory box.
    QCOMPARE(folders.prompts, QStringList{QStringLiteral("选择Flash文件的保存路径：")});
    QCOMPARE(editor.txtPackPath->text(), QStringLiteral("/home/me/动画"));
}

void TstFrmflashaddPackDll::browseCancelledKeepsDirectory()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    // An empty string, unlike std::nullopt, stands for a chosen item that has no file-system path;
    // the box must keep "/a".
    folders.chooseNext(QString()); // no file-system path for the chosen item
    loadArrays(fixture.state, {{"A", "/a"}});
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 0;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.cmdPath_Click();
    QCOMPARE(editor.txtPackPath->text(), QStringLiteral("/a"));
    // No scripted answer is left, so the chooser returns std::nullopt, which counts as cancel.
    editor.cmdPath_Click(); // cancelled
    QCOMPARE(editor.txtPackPath->text(), QStringLiteral("/a"));
    // Both clicks reached the chooser, so the unchanged box is due to the answers, not to a
    // skipped call.
    QCOMPARE(folders.prompts.size(), 2);
}

void TstFrmflashaddPackDll::addFirstFavoriteCreatesStore()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    folders.chooseNext(QStringLiteral("/home/me/flash"));
    fixture.state.gstrPackMode = QStringLiteral("A");
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.show();
    // Typed text that is not ASCII arrives as key events with text.
    QTest::sendKeyEvent(QTest::Click, editor.txtPackName, Qt::Key_unknown, QStringLiteral("家里"), Qt::NoModifier);
    QCOMPARE(editor.txtPackName->text(), QStringLiteral("家里"));
    QTest::mouseClick(editor.cmdPath, Qt::LeftButton);
    QTest::mouseClick(editor.cmdSave, Qt::LeftButton);

    // With no Path.txt present, saving creates it holding the one record, accepts and hides the
    // dialog, and leaves no tmpPath.txt behind.
    QCOMPARE(boxes.shown.size(), 0);
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QVERIFY(!editor.isVisible());
    QCOMPARE(fixture.storeBytes(), record("家里", "/home/me/flash"));
    QVERIFY(!QFile::exists(fixture.tempFile()));
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("家里"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/home/me/flash"));
    // The new favorite becomes current in both the state and the registry.
    QCOMPARE(fixture.rememberedName(), QStringLiteral("家里"));
    QCOMPARE(fixture.state.gintPackCount, 0); // the dialog leaves the arrays to the list's reload
}

void TstFrmflashaddPackDll::addAppendsKeepingContent()
{
    FavoritesFixture fixture;
    // Spacing another program wrote stays as it is.
    const QByteArray before = QByteArray("\"A\" , \"/a\"\r\n") + record("B", "/b");
    fixture.writeStore(before);
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("A");
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    // Commas inside the name and path stay inside the quoted fields, so the record still has
    // exactly two fields.
    editor.txtPackName->setText(QStringLiteral("C, and more"));
    editor.txtPackPath->setText(QStringLiteral("/c,d"));
    editor.cmdSave_Click();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(fixture.storeBytes(), before + record("C, and more", "/c,d"));
}

void TstFrmflashaddPackDll::addAfterLastLineWithoutLineEnd()
{
    FavoritesFixture fixture;
    // This store's last record has no CRLF. The save adds one before the new record so the two
    // lines do not run together.
    fixture.writeStore(QByteArray("\"A\",\"/a\""));
    loadArrays(fixture.state, {{"A", "/a"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("A");
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.txtPackName->setText(QStringLiteral("B"));
    editor.txtPackPath->setText(QStringLiteral("/b"));
    editor.cmdSave_Click();
    QCOMPARE(fixture.storeBytes(), QByteArray("\"A\",\"/a\"\r\n") + record("B", "/b"));
}

void TstFrmflashaddPackDll::nameIsTrimmed()
{
    FavoritesFixture fixture;
    loadArrays(fixture.state, {{"A b", "/x"}});
    fixture.writeStore(record("A b", "/x"));
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("A");

    // Compared without the spaces: a duplicate.
    frmflashaddPackDll first(fixture.state, boxes, folders, *fixture.settings);
    // The name is trimmed before the duplicate check, so "  A b  " matches the stored "A b" and
    // the message quotes the trimmed name.
    first.txtPackName->setText(QStringLiteral("  A b  "));
    first.txtPackPath->setText(QStringLiteral("/y"));
    first.cmdSave_Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, QStringLiteral("收藏夹里已有了一个A b不能重名!"));

    // Stored and remembered without them.
    frmflashaddPackDll second(fixture.state, boxes, folders, *fixture.settings);
    // The second editor shares the same boxes, so boxes.shown still holds the first box. Both name
    // and path are trimmed before they are stored and remembered.
    second.txtPackName->setText(QStringLiteral("  C d "));
    second.txtPackPath->setText(QStringLiteral(" /y "));
    second.cmdSave_Click();
    QCOMPARE(second.result(), int(QDialog::Accepted));
    QCOMPARE(fixture.storeBytes(), record("A b", "/x") + record("C d", "/y"));
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("C d"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/y"));
    QCOMPARE(fixture.rememberedName(), QStringLiteral("C d"));
}

void TstFrmflashaddPackDll::checks_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    // An empty message means the row expects a successful save, and then icon and focus are not
    // checked.
    QTest::addColumn<QString>("message"); // empty: saved
    QTest::addColumn<int>("icon");
    // This is the objectName of the widget expected to hold focus after the box: cmdPath for a
    // missing directory, and the offending box otherwise.
    QTest::addColumn<QString>("focus");

    const int info = mb::Information;
    const int error = mb::Critical;
    // The name is trimmed first, so a name of spaces counts as empty, just as the empty name does.
    QTest::newRow("empty name") << "A" << 0 << "" << "" << "名称不能空!" << info << "txtPackName";
    QTest::newRow("name of spaces") << "A" << 0 << "   " << "/x" << "名称不能空!" << info << "txtPackName";
    QTest::newRow("empty directory") << "A" << 0 << "New" << "" << "保存目录没选择!" << info << "cmdPath";
    QTest::newRow("directory of spaces") << "A" << 0 << "New" << "  " << "保存目录没选择!" << info << "cmdPath";
    QTest::newRow("duplicate") << "A" << 0 << "Work" << "/x" << "收藏夹里已有了一个Work不能重名!" << error
                               << "txtPackName";
    // The duplicate name is reported even though the directory also holds a quote, so the
    // duplicate check runs before the directory's quote check.
    QTest::newRow("duplicate checked before directory quote")
        << "A" << 0 << "Work" << "/x\"y" << "收藏夹里已有了一个Work不能重名!" << error << "txtPackName";
    // The duplicate check is case-sensitive: "work" differs from the stored "Work" and is saved.
    QTest::newRow("same name in another letter case") << "A" << 0 << "work" << "/x" << "" << 0 << "";
    // Modifying index 0 ("家里") to "Work" collides with index 1 and uses the critical icon.
    QTest::newRow("modify to another's name") << "M" << 0 << "Work" << "/x" << "收藏夹里已有了一个Work不能重名!"
                                              << error << "txtPackName";
    // Index 1 is "Work" itself, so keeping its name is not a duplicate.
    QTest::newRow("modify keeping its own name") << "M" << 1 << "Work" << "/x" << "" << 0 << "";
    // A quote or line break in the name is refused with the information icon and focus on the name
    // box.
    QTest::newRow("name with a double quote") << "A" << 0 << "a\"b" << "/x" << "名称里不能有双引号或换行!" << info
                                              << "txtPackName";
    QTest::newRow("name with a line break") << "A" << 0 << "a\nb" << "/x" << "名称里不能有双引号或换行!" << info
                                            << "txtPackName";
    QTest::newRow("directory with a double quote")
        << "A" << 0 << "New" << "/x\"y" << "保存目录里不能有双引号或换行!" << info << "txtPackPath";
    // A CRLF inside the directory is refused just like a bare line feed in the name.
    QTest::newRow("directory with a line break")
        << "A" << 0 << "New" << "/x\r\ny" << "保存目录里不能有双引号或换行!" << info << "txtPackPath";
}

void TstFrmflashaddPackDll::checks()
{
    QFETCH(QString, mode);
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(int, icon);
    QFETCH(QString, focus);

    FavoritesFixture fixture;
    const QByteArray before = record("家里", "/home") + record("Work", "/work");
    fixture.writeStore(before);
    loadArrays(fixture.state, {{"家里", "/home"}, {"Work", "/work"}});
    fixture.state.gstrPackName = QStringLiteral("家里");
    fixture.state.gstrSavePath = QStringLiteral("/home");
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = mode;
    fixture.state.gintPackIndex = index;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.txtPackName->setText(name);
    editor.txtPackPath->setText(path);
    // Focus is moved away first, so the focus check below shows that the editor moved it after the
    // box.
    editor.cmdSave->setFocus();
    editor.cmdSave_Click();

    if (message.isEmpty()) {
        QCOMPARE(boxes.shown.size(), 0);
        QCOMPARE(editor.result(), int(QDialog::Accepted));
        QCOMPARE(fixture.state.gstrPackName, name);
        return;
    }
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, message);
    QCOMPARE(boxes.shown[0].title, kTitle);
    // The style is OK-only combined with the row's icon, for example OkOnly | Critical for a
    // duplicate.
    QCOMPARE(boxes.shown[0].style, int(mb::OkOnly) | icon);
    // A refused save leaves the dialog open with the entered text. The store, the state and the
    // registry stay as they were, and nothing is remembered.
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.focusWidget()->objectName(), focus);
    QCOMPARE(editor.txtPackName->text(), name); // the entered values stay
    QCOMPARE(fixture.storeBytes(), before);
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("家里"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/home"));
    QCOMPARE(fixture.rememberedName(), kUnset);
}

void TstFrmflashaddPackDll::modifyInPlace()
{
    FavoritesFixture fixture;
    fixture.writeStore(kThree);
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}, {"C", "/c"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    folders.chooseNext(QStringLiteral("/new/place"));
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 1;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.txtPackName->setText(QStringLiteral("Renamed"));
    // The scripted folder replaces "/b", and the new name and path replace record 1 in place,
    // keeping the order A, Renamed, C.
    editor.cmdPath_Click();
    editor.cmdSave_Click();

    QCOMPARE(boxes.shown.size(), 0);
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(fixture.storeBytes(), record("A", "/a") + record("Renamed", "/new/place") + record("C", "/c"));
    QVERIFY(!QFile::exists(fixture.tempFile()));
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("Renamed"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/new/place"));
    QCOMPARE(fixture.rememberedName(), QStringLiteral("Renamed"));
    QCOMPARE(fixture.state.gstrPackNames[1], QStringLiteral("B")); // the arrays wait for the reload
}

void TstFrmflashaddPackDll::modifyKeepingItsName()
{
    FavoritesFixture fixture;
    fixture.writeStore(kThree);
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}, {"C", "/c"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 2;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    // Saving an unedited entry in mode "M" rewrites exactly the same bytes and makes it current.
    editor.cmdSave_Click();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(fixture.storeBytes(), kThree);
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("C"));
}

void TstFrmflashaddPackDll::modifyDropsMalformedTail()
{
    // The rewrite carries the complete records; a tail no load shows goes.
    FavoritesFixture fixture;
    // The third line has only a name field, so it is not a complete record and the rewrite leaves
    // it out.
    fixture.writeStore(record("A", "/a") + record("B", "/b") + "\"C\"\r\n");
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 0;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.txtPackName->setText(QStringLiteral("A2"));
    editor.cmdSave_Click();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    QCOMPARE(fixture.storeBytes(), record("A2", "/a") + record("B", "/b"));
}

void TstFrmflashaddPackDll::cancelChangesNothing()
{
    FavoritesFixture fixture;
    fixture.writeStore(kThree);
    fixture.remember(QStringLiteral("A"));
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}, {"C", "/c"}});
    fixture.state.gstrPackName = QStringLiteral("A");
    fixture.state.gstrSavePath = QStringLiteral("/a");
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;

    // The edits are made and then discarded by the cancel button.
    whenEditorShown([](frmflashaddPackDll& editor) {
        editor.txtPackName->setText(QStringLiteral("Changed"));
        editor.txtPackPath->setText(QStringLiteral("/changed"));
        QTest::mouseClick(editor.cmdExit, Qt::LeftButton);
    });
    // mnuModify_Click returns the dialog's result. Even when the dialog is cancelled, it has
    // already set mode "M" and index 1 in the state.
    QCOMPARE(zv::mnuModify_Click(nullptr, 1, fixture.state, boxes, folders, *fixture.settings), int(QDialog::Rejected));
    QCOMPARE(fixture.state.gstrPackMode, QStringLiteral("M"));
    QCOMPARE(fixture.state.gintPackIndex, 1);
    QCOMPARE(fixture.storeBytes(), kThree);
    QCOMPARE(fixture.rememberedName(), QStringLiteral("A"));
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("A"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/a"));
    QCOMPARE(boxes.shown.size(), 0);
}

void TstFrmflashaddPackDll::closeBoxChangesNothing()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    // Closing with the window's close box rejects the dialog just as cancel does.
    whenEditorShown([](frmflashaddPackDll& editor) {
        editor.txtPackName->setText(QStringLiteral("New"));
        editor.close();
    });
    QCOMPARE(zv::mnuAdd_Click(nullptr, fixture.state, boxes, folders, *fixture.settings), int(QDialog::Rejected));
    // No store file is created and nothing is remembered.
    QVERIFY(!QFile::exists(fixture.storeFile()));
    QCOMPARE(fixture.rememberedName(), kUnset);
}

void TstFrmflashaddPackDll::menuCommandsRunEditor()
{
    FavoritesFixture fixture;
    fixture.writeStore(kThree);
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}, {"C", "/c"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    // A shown owner widget is passed, so the menu commands run the editor with a real parent.
    QWidget owner;
    owner.show();

    // The mode is preset to "M" to show that mnuAdd_Click switches it to "A" and opens an empty
    // editor anyway.
    fixture.state.gstrPackMode = QStringLiteral("M");
    whenEditorShown([](frmflashaddPackDll& editor) {
        QVERIFY(editor.isModal());
        QCOMPARE(editor.txtPackName->text(), QString()); // a new, empty editor
        editor.txtPackName->setText(QStringLiteral("D"));
        editor.txtPackPath->setText(QStringLiteral("/d"));
        QTest::mouseClick(editor.cmdSave, Qt::LeftButton);
    });
    QCOMPARE(zv::mnuAdd_Click(&owner, fixture.state, boxes, folders, *fixture.settings), int(QDialog::Accepted));
    QCOMPARE(fixture.state.gstrPackMode, QStringLiteral("A"));
    // The new record is appended after the three existing ones.
    QCOMPARE(fixture.storeBytes(), kThree + record("D", "/d"));

    whenEditorShown([](frmflashaddPackDll& editor) {
        QCOMPARE(editor.txtPackName->text(), QStringLiteral("C"));
        editor.txtPackPath->setText(QStringLiteral("/cc"));
        QTest::mouseClick(editor.cmdSave, Qt::LeftButton);
    });
    // Modifying index 2 opens the editor filled with "C". Only its path changes, and the
    // earlier-added "D" stays after it.
    QCOMPARE(zv::mnuModify_Click(&owner, 2, fixture.state, boxes, folders, *fixture.settings), int(QDialog::Accepted));
    QCOMPARE(fixture.state.gstrPackMode, QStringLiteral("M"));
    QCOMPARE(fixture.state.gintPackIndex, 2);
    QCOMPARE(fixture.storeBytes(), record("A", "/a") + record("B", "/b") + record("C", "/cc") + record("D", "/d"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/cc"));
}

void TstFrmflashaddPackDll::modifyWithoutSelection()
{
    FavoritesFixture fixture;
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("A");
    // An index of -1 means no selection: the call returns Rejected without opening a dialog and
    // leaves the mode at "A".
    QCOMPARE(zv::mnuModify_Click(nullptr, -1, fixture.state, boxes, folders, *fixture.settings), int(QDialog::Rejected));
    QCOMPARE(fixture.state.gstrPackMode, QStringLiteral("A"));
    QVERIFY(!QApplication::activeModalWidget());
}

void TstFrmflashaddPackDll::unwritable_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("obstacle");

    // Two modes times three obstacles give six rows.
    for (const char* mode : {"A", "M"}) {
        QTest::addRow("%s, directory in place of Path.txt", mode) << mode << "store-dir";
        QTest::addRow("%s, library folder is a file", mode) << mode << "folder-file";
        // A damaged store is only rewritten once it is kept whole as
        // Path.txt.bak; here that name is taken by a folder.
        QTest::addRow("%s, damaged store, no room for Path.txt.bak", mode) << mode << "damaged";
    }
}

void TstFrmflashaddPackDll::unwritable()
{
    QFETCH(QString, mode);
    QFETCH(QString, obstacle);

    FavoritesFixture fixture;
    // The damaged store has a line of three NUL bytes between the two records.
    const QByteArray before = obstacle == QLatin1String("damaged")
                                  ? record("A", "/a") + QByteArray(3, '\0') + "\r\n" + record("B", "/b")
                                  : record("A", "/a") + record("B", "/b");
    fixture.writeStore(before);
    fixture.remember(QStringLiteral("A"));
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}});
    fixture.state.gstrPackName = QStringLiteral("A");
    fixture.state.gstrSavePath = QStringLiteral("/a");

    const QDir library(fixture.libraryDir.path());
    // The store bytes are only compared when Path.txt is still a regular file in the library
    // folder. Otherwise storeBytes would return "<unreadable>".
    QString storeShown = fixture.storeFile();
    if (obstacle == QLatin1String("damaged")) {
        QVERIFY(library.mkdir(QStringLiteral("Path.txt.bak")));
    } else if (obstacle == QLatin1String("store-dir")) {
        QVERIFY(QFile::remove(fixture.storeFile()));
        // A directory named Path.txt takes the place of the store file.
        QVERIFY(library.mkdir(QStringLiteral("Path.txt")));
        storeShown.clear();
    } else if (obstacle == QLatin1String("folder-file")) {
        const QString file = library.filePath(QStringLiteral("plain-file"));
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        // The store's folder is a plain file: nothing can be written there.
        fixture.state.dataFolder = file;
        storeShown.clear();
    }

    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = mode;
    // Index 1 matters only for mode "M", where record B is the one to replace.
    fixture.state.gintPackIndex = 1;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.show();
    editor.txtPackName->setText(QStringLiteral("C"));
    editor.txtPackPath->setText(QStringLiteral("/c"));
    editor.cmdSave_Click();

    // Each obstacle gives one critical save-failed box. The dialog stays open with the entered
    // name, and the current favorite and the remembered name stay "A".
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, kSaveFailed);
    QCOMPARE(boxes.shown[0].title, kTitle);
    QCOMPARE(boxes.shown[0].style, int(mb::OkOnly | mb::Critical));
    QVERIFY(editor.isVisible());
    QCOMPARE(editor.txtPackName->text(), QStringLiteral("C"));
    if (!storeShown.isEmpty())
        QCOMPARE(fixture.storeBytes(), before);
    if (obstacle == QLatin1String("store-dir"))
        QVERIFY(QFileInfo(fixture.storeFile()).isDir());
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("A"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/a"));
    QCOMPARE(fixture.rememberedName(), QStringLiteral("A"));
}

void TstFrmflashaddPackDll::savesOverDamagedStore_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("after");
    // Adding keeps A and B, drops the damaged line and appends C. Modifying replaces index 1, B,
    // with C.
    QTest::newRow("add") << "A" << record("A", "/a") + record("B", "/b") + record("C", "/c");
    QTest::newRow("modify") << "M" << record("A", "/a") + record("C", "/c");
}

void TstFrmflashaddPackDll::savesOverDamagedStore()
{
    // A NUL inside a record between the two favorites: the save keeps both,
    // keeps the original as Path.txt.bak and tells the user where it is.
    QFETCH(QString, mode);
    QFETCH(QByteArray, after);
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a") + (QByteArray("\"X") + '\0' + "Y\",\"/x\"\r\n") + record("B", "/b");
    fixture.writeStore(before);
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = mode;
    fixture.state.gintPackIndex = 1;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.show();
    editor.txtPackName->setText(QStringLiteral("C"));
    editor.txtPackPath->setText(QStringLiteral("/c"));
    editor.cmdSave_Click();

    // The damaged line is gone from the rewritten store.
    QCOMPARE(fixture.storeBytes(), after);
    QFile backup(fixture.libraryDir.filePath(QStringLiteral("Path.txt.bak")));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // Path.txt.bak holds the original bytes exactly, NUL line included.
    QCOMPARE(backup.readAll(), before);
    QCOMPARE(boxes.shown.size(), 1);
    // The box names the backup's full path and uses the information icon, not the critical one,
    // because the save succeeded and C became current.
    QVERIFY(boxes.shown[0].text.contains(backup.fileName()));
    QCOMPARE(boxes.shown[0].title, kTitle);
    QCOMPARE(boxes.shown[0].style, int(mb::OkOnly | mb::Information));
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("C"));
}

void TstFrmflashaddPackDll::modifyStoreShorterThanIndex()
{
    FavoritesFixture fixture;
    // Another program cut the store to one record since the list was loaded.
    const QByteArray shorter = record("A", "/a");
    fixture.writeStore(shorter);
    loadArrays(fixture.state, {{"A", "/a"}, {"B", "/b"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 1;
    // The store now has only record 0 while index 1 is selected. The save fails, and the store
    // stays as it is with no temporary file left and nothing remembered.
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    editor.show();
    editor.txtPackName->setText(QStringLiteral("B2"));
    editor.cmdSave_Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, kSaveFailed);
    QVERIFY(editor.isVisible());
    QCOMPARE(fixture.storeBytes(), shorter);
    QVERIFY(!QFile::exists(fixture.tempFile()));
    QCOMPARE(fixture.rememberedName(), kUnset);
}

void TstFrmflashaddPackDll::modifyStoreMissing()
{
    FavoritesFixture fixture;
    loadArrays(fixture.state, {{"A", "/a"}});
    ScriptedMessageBoxes boxes;
    ScriptedFolderChooser folders;
    fixture.state.gstrPackMode = QStringLiteral("M");
    fixture.state.gintPackIndex = 0;
    frmflashaddPackDll editor(fixture.state, boxes, folders, *fixture.settings);
    // In mode "M" with no Path.txt, there is no record to replace, so the save fails and no store
    // is created.
    editor.cmdSave_Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, kSaveFailed);
    QVERIFY(!QFile::exists(fixture.storeFile()));
}

// QTEST_MAIN creates a full application object, which the offscreen dialogs, widgets and focus
// checks need.
QTEST_MAIN(TstFrmflashaddPackDll)
#include "tst_frmflashaddpackdll.moc"
