// The favorites list: loading Path.txt into lstPack, the click that makes a
// favorite current, the menu on a right-click, and deletion.
#include "library/core/mflashdefdll.h"
#include "library/favorites/packstore.h"
#include "fakes/scriptedmessageboxes.h"
#include "favoritesfixture.h"
#include "listwidgetview.h"
#include "zorvane/common/codepage.h"

#include <QApplication>
#include <QDir>
#include <sys/stat.h>
#include <QElapsedTimer>
#include <QTest>

using namespace zv;
using namespace zv::test;

namespace {
// Window title that each scripted message box in these tests is expected to carry: the
// missing-store, save-failure and backup messages all use it.
const QString kTitle = QStringLiteral("Zorvane收藏夹管理");
// Text expected when the store file is absent at load time; load() checks it only for rows that
// expect one message.
const QString kMissing = QStringLiteral("收藏夹没有设置，请先设置，否则不能下载！");
// Text expected when a delete cannot write the store; deleteFailure pairs it with the Critical
// style.
const QString kSaveFailed = QStringLiteral("收藏夹不能保存，收藏夹没有改变！");
// Value the tests compare with fixture.rememberedName() when the setting must not have been
// written. This differs from the empty string that deleteOnlyFavorite expects once the setting is
// rewritten with no name.
const QString kUnset = QStringLiteral("<unset>");
// Marker for the store column only: load() skips writeStore for it, so the loader finds no file at
// all. It is never written as store content.
const QByteArray kMissingStore = QByteArray("<missing>");

// What the window showed before the load under test.
void showEarlierState(ListWidgetView& view, LibraryState& state)
{
    // One line that the load must either replace or keep; rows that read no record expect exactly
    // ["old"] afterwards.
    view.addItem(QStringLiteral("old"));
    {
        // The blocker suppresses the list's signals while row 0 is selected, so this setup counts
        // as no click and runs no click handling before the load under test.
        const QSignalBlocker quiet(view.list);
        view.list->setCurrentRow(0);
    }
    // Panel text and tooltip are set by hand; rows where the load selects nothing expect both
    // unchanged.
    view.setPanel2(QStringLiteral("保存目录：/old"), QStringLiteral("/old"));
    // Save path the load either replaces or leaves; the "missing store" row expects it emptied
    // instead.
    state.gstrSavePath = QStringLiteral("/old");
}
} // namespace

// Qt Test class: each private slot runs as one test, and each *_data slot supplies the rows that
// the slot of the same name reads with QFETCH.
class TstPackList : public QObject {
    Q_OBJECT
private slots:
    // Store bytes are decoded with the system charset. Setting UTF-8 makes the record() bytes in
    // most tests match their QString forms; loadInSystemCodePage switches to GBK and back.
    void initTestCase() { codepage::setSystemCharset("UTF-8"); }

    void load_data();
    void load();
    void loadShowsMissingMessageEachTime();
    void loadKeepsArraysWhenStoreMissing();
    void loadNeverWritesStore();
    void loadHugeStore();
    void loadPipeSkipsSilently();
    void loadInSystemCodePage();
    void loadRemembersByClickAgain();

    void viewRaisesClicksAsTheListDoes();
    void clickMakesFavoriteCurrent();
    void clickWithoutSelectionDoesNothing();
    void clickWithoutSlotEndsSilently();

    void menuState_data();
    void menuState();
    void rightClickKeepsSelection();

    void deleteFavorite_data();
    void deleteFavorite();
    void deleteOnlyFavorite();
    void deleteThenReloadShowsNoMessage();
    void deleteFailure_data();
    void deleteFailure();
    void deleteKeepsDamagedStore();
    void deleteWithoutSelection();
    void deleteWritesWhatTheListShows();
};

// Rows for load(): the store bytes and the name remembered before loading, then the expected list
// lines, selected row, save path, written setting, panel text, tooltip and message count.
void TstPackList::load_data()
{
    QTest::addColumn<QByteArray>("store");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("panel2");
    QTest::addColumn<QString>("panel2Tip");
    QTest::addColumn<int>("messages");

    // The second path holds a comma and a space inside its quotes, so these rows also show that a
    // comma inside a quoted field does not split it.
    const QByteArray two = record("家里", "/home/me/flash") + record("Work", "/srv/work, games");
    const QStringList twoLines{QStringLiteral("家里"), QStringLiteral("Work")};
    const QStringList old{QStringLiteral("old")};
    const QString oldPanel = QStringLiteral("保存目录：/old");

    // "Work" is found at index 1, so row 1 is selected. Save path, panel and setting then come
    // from that record through the click handling.
    QTest::newRow("two records, remembered second")
        << two << "Work" << twoLines << 1 << "/srv/work, games" << "Work"
        << "保存目录：/srv/work, games" << "/srv/work, games" << 0;
    QTest::newRow("two records, remembered first")
        << two << "家里" << twoLines << 0 << "/home/me/flash" << "家里"
        << "保存目录：/home/me/flash" << "/home/me/flash" << 0;
    // A name among no records: the list is still replaced by the two names, but nothing is
    // selected (-1), the save path is emptied, the setting stays unwritten and the panel keeps its
    // earlier text.
    QTest::newRow("remembered name not stored")
        << two << "Play" << twoLines << -1 << "" << kUnset << oldPanel << "/old" << 0;
    // Name matching is case-sensitive: "work" does not select "Work".
    QTest::newRow("remembered name in another letter case")
        << two << "work" << twoLines << -1 << "" << kUnset << oldPanel << "/old" << 0;
    QTest::newRow("nothing remembered")
        << two << "" << twoLines << -1 << "" << kUnset << oldPanel << "/old" << 0;
    // With "A" stored twice, all three lines are listed and the later "A" (index 2) is selected,
    // so the save path is /a2, not /a1.
    QTest::newRow("duplicate names, last wins")
        << record("A", "/a1") + record("B", "/b") + record("A", "/a2") << "A"
        << QStringList{"A", "B", "A"} << 2 << "/a2" << "A" << "保存目录：/a2" << "/a2" << 0;
    // Blanks around quoted fields and a CRLF line end are accepted.
    QTest::newRow("spaces around fields")
        << QByteArray("  \"A\" ,  \"/a\"  \r\n") << "A" << QStringList{"A"} << 0 << "/a" << "A"
        << "保存目录：/a" << "/a" << 0;
    // An empty store reads no records: the earlier list, row 0, save path and panel all stay, and
    // no message appears.
    QTest::newRow("empty store") << QByteArray() << "A" << old << 0 << "/old" << kUnset << oldPanel << "/old" << 0;
    // A missing store also keeps the earlier list and panel, but it empties the save path and
    // shows one message.
    QTest::newRow("missing store") << kMissingStore << "A" << old << 0 << "" << kUnset << oldPanel << "/old" << 1;

    // Malformed stores: the complete records load, the rest is ignored.
    QTest::newRow("last record without its directory")
        << record("A", "/a") + QByteArray("\"B\"\r\n") << "A" << QStringList{"A"} << 0 << "/a" << "A"
        << "保存目录：/a" << "/a" << 0;
    // A name found only in an incomplete record cannot be selected: selection -1 and an empty save
    // path, as for an unknown name.
    QTest::newRow("incomplete record remembered")
        << record("A", "/a") + QByteArray("\"B\"\r\n") << "B" << QStringList{"A"} << -1 << "" << kUnset
        << oldPanel << "/old" << 0;
    QTest::newRow("stray text after the records")
        << record("A", "/a") + QByteArray("this is not a record\r\n") << "A" << QStringList{"A"} << 0 << "/a"
        << "A" << "保存目录：/a" << "/a" << 0;
    QTest::newRow("unterminated quote")
        << record("A", "/a") + QByteArray("\"B\",\"/b\r\n") << "A" << QStringList{"A"} << 0 << "/a" << "A"
        << "保存目录：/a" << "/a" << 0;
    // Sixty-four NUL bytes on a line after a good record are skipped, and the good record still
    // loads and is selected.
    QTest::newRow("line of NULs")
        << record("A", "/a") + QByteArray(64, '\0') + "\r\n" << "A" << QStringList{"A"} << 0 << "/a" << "A"
        << "保存目录：/a" << "/a" << 0;
    // Only NULs, or only stray text, behaves like the empty store: nothing is replaced and no
    // message appears.
    QTest::newRow("only a line of NULs")
        << QByteArray(64, '\0') << "A" << old << 0 << "/old" << kUnset << oldPanel << "/old" << 0;
    QTest::newRow("only stray text")
        << QByteArray("garbage") << "A" << old << 0 << "/old" << kUnset << oldPanel << "/old" << 0;
    // A final record with no CRLF still counts, so "B" is listed and selected.
    QTest::newRow("last line without its line end")
        << record("A", "/a") + QByteArray("\"B\",\"/b\"") << "B" << QStringList{"A", "B"} << 1 << "/b" << "B"
        << "保存目录：/b" << "/b" << 0;
}

void TstPackList::load()
{
    QFETCH(QByteArray, store);
    QFETCH(QString, remembered);
    QFETCH(QStringList, lines);
    QFETCH(int, selected);
    QFETCH(QString, savePath);
    QFETCH(QString, setting);
    QFETCH(QString, panel2);
    QFETCH(QString, panel2Tip);
    QFETCH(int, messages);

    // For kMissingStore no file is written, so the loader takes its missing-store path.
    FavoritesFixture fixture;
    if (store != kMissingStore)
        fixture.writeStore(store);
    ListWidgetView view(fixture.state, *fixture.settings);
    // Earlier state is set first and the remembered name after, so the comparisons show which of
    // them the load replaced.
    showEarlierState(view, fixture.state);
    fixture.state.gstrPackName = remembered;
    ScriptedMessageBoxes boxes;

    // The call under test. The message boxes are scripted, so any message is recorded in
    // boxes.shown instead of being displayed.
    subLoadPackList(view, fixture.state, boxes);

    QCOMPARE(view.lines(), lines);
    QCOMPARE(view.listIndex(), selected);
    QCOMPARE(fixture.state.gstrSavePath, savePath);
    QCOMPARE(fixture.rememberedName(), setting);
    QCOMPARE(view.panel2->text(), panel2);
    QCOMPARE(view.panel2->toolTip(), panel2Tip);
    QCOMPARE(boxes.shown.size(), messages);
    if (messages) {
        QCOMPARE(boxes.shown[0].text, kMissing);
        QCOMPARE(boxes.shown[0].title, kTitle);
        QCOMPARE(boxes.shown[0].style, int(mb::OkOnly | mb::Information));
    }
    // Array checks apply only when records were actually read. Missing, empty or unreadable stores
    // leave "old" and are skipped. Otherwise the count equals the lines, and both arrays hold one
    // more slot than the count: two records give a count of 2 and arrays of size 3.
    if (store != kMissingStore && !store.isEmpty() && lines != QStringList{QStringLiteral("old")}) {
        QCOMPARE(fixture.state.gintPackCount, lines.size());
        QCOMPARE(fixture.state.gstrPackNames.size(), lines.size() + 1);
        QCOMPARE(fixture.state.gstrPackPaths.size(), lines.size() + 1);
        QCOMPARE(fixture.state.gstrPackNames.mid(0, lines.size()), lines);
    }
    // The remembered name is input only; even when it matches nothing, the load leaves
    // gstrPackName as given.
    QCOMPARE(fixture.state.gstrPackName, remembered); // loading never changes the remembered name
}

// Three loads without a store give three messages, so the message is not limited to the first
// load.
void TstPackList::loadShowsMissingMessageEachTime()
{
    FavoritesFixture fixture;
    ListWidgetView view(fixture.state, *fixture.settings);
    ScriptedMessageBoxes boxes;
    for (int i = 0; i < 3; ++i)
        subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(boxes.shown.size(), 3);
    QVERIFY(!QFile::exists(fixture.storeFile())); // nothing is created
}

// The first load selects B from a real store. The store is then removed and a second load finds it
// missing.
void TstPackList::loadKeepsArraysWhenStoreMissing()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a") + record("B", "/b"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("B");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/b"));

    QVERIFY(QFile::remove(fixture.storeFile()));
    subLoadPackList(view, fixture.state, boxes);
    // The second load shows one message, empties the save path and keeps the name. It also keeps
    // the count, the arrays, the list lines, the selection and the panel text from the first load,
    // so the panel still shows /b while the save path is empty.
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(fixture.state.gstrSavePath, QString());
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("B"));
    QCOMPARE(fixture.state.gintPackCount, 2);
    QCOMPARE(fixture.state.gstrPackPaths.value(1), QStringLiteral("/b"));
    QCOMPARE(view.lines(), (QStringList{"A", "B"}));
    QCOMPARE(view.listIndex(), 1);
    QCOMPARE(view.panel2->text(), QStringLiteral("保存目录：/b"));
}

// The store holds one good record, then an unterminated quote followed by NULs. Loading must only
// read it: the bytes and the modification time stay the same and no temporary file is left.
void TstPackList::loadNeverWritesStore()
{
    FavoritesFixture fixture;
    const QByteArray malformed = record("A", "/a") + QByteArray("\"B\",\"/b") + QByteArray(10, '\0');
    fixture.writeStore(malformed);
    // The time is taken before the view is built, so the check also covers anything the view's
    // construction might write.
    const QDateTime before = QFileInfo(fixture.storeFile()).lastModified();
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(view.lines(), QStringList{"A"});
    QCOMPARE(fixture.storeBytes(), malformed);
    QCOMPARE(QFileInfo(fixture.storeFile()).lastModified(), before);
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

// 20000 records plus a 4 MiB stray tail must load within 20 seconds. The tail is ignored and the
// last record, fav19999, is selected: count - 1 = 19999.
void TstPackList::loadHugeStore()
{
    FavoritesFixture fixture;
    QByteArray bytes;
    const int count = 20000;
    for (int i = 0; i < count; ++i)
        bytes += record("fav" + QByteArray::number(i), "/data/flash/" + QByteArray::number(i));
    bytes += QByteArray(4 * 1024 * 1024, 'x'); // a long tail of stray text
    fixture.writeStore(bytes);
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("fav19999");
    ScriptedMessageBoxes boxes;

    QElapsedTimer timer;
    timer.start();
    subLoadPackList(view, fixture.state, boxes);
    // On failure, the message reports the elapsed milliseconds.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(timer.elapsed())));

    QCOMPARE(view.listCount(), count);
    QCOMPARE(fixture.state.gintPackCount, count);
    QCOMPARE(view.listIndex(), count - 1);
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/data/flash/19999"));
}

void TstPackList::loadPipeSkipsSilently()
{
    // Something that is no file in the store's place: not waited on, not
    // reported, nothing changes.
    FavoritesFixture fixture;
    // mkfifo puts a named pipe at the store path. Opening a FIFO for reading blocks until a writer
    // appears, so this test can only finish if the loader does not wait on it.
    QCOMPARE(::mkfifo(QFile::encodeName(fixture.storeFile()).constData(), 0600), 0);
    ListWidgetView view(fixture.state, *fixture.settings);
    showEarlierState(view, fixture.state);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    // Unlike a missing store, no message appears and even the save path stays /old.
    QCOMPARE(boxes.shown.size(), 0);
    QCOMPARE(view.lines(), QStringList{"old"});
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/old"));
}

// The store holds the GBK bytes of a name and a path. The loader must decode them with the system
// charset to match the remembered QString.
void TstPackList::loadInSystemCodePage()
{
    FavoritesFixture fixture;
    codepage::setSystemCharset("GBK");
    const QByteArray name = *codepage::encode(QStringLiteral("动画"));
    const QByteArray path = *codepage::encode(QStringLiteral("/home/me/动画"));
    fixture.writeStore(record(name, path));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("动画");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    // The charset is reset before the comparisons: a failing QCOMPARE returns from the test, and
    // this order keeps GBK from leaking into later tests.
    codepage::setSystemCharset("UTF-8");
    QCOMPARE(view.lines(), QStringList{QStringLiteral("动画")});
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/home/me/动画"));
}

void TstPackList::loadRemembersByClickAgain()
{
    // The loader's reselection runs the click handling, which writes the
    // setting again with the same name.
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a") + record("B", "/b"));
    // A stale setting is written first, so the check below shows that the load rewrote it with
    // "A".
    fixture.remember(QStringLiteral("stale"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    // Each load raises exactly one click, including the second load, which reselects the row that
    // is already selected.
    QCOMPARE(view.clicks, 1);
    QCOMPARE(fixture.rememberedName(), QStringLiteral("A"));
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(view.clicks, 2);
    QCOMPARE(view.listIndex(), 0);
}

// Checks the helper view's click counting. Filling, removing and clearing raise no click. Each
// setListIndex raises one, even for the row already selected.
void TstPackList::viewRaisesClicksAsTheListDoes()
{
    FavoritesFixture fixture;
    ListWidgetView view(fixture.state, *fixture.settings);
    for (const char* line : {"A", "B", "C"})
        view.addItem(QString::fromLatin1(line));
    QCOMPARE(view.clicks, 0); // filling raises none
    view.setListIndex(1);
    QCOMPARE(view.clicks, 1);
    QCOMPARE(view.listIndex(), 1);
    view.setListIndex(1); // the selected line again: still a click
    QCOMPARE(view.clicks, 2);
    // After row 1 is removed, nothing is selected and the lines close up to A, C.
    view.removeItem(1); // removing leaves nothing selected, raises none
    QCOMPARE(view.clicks, 2);
    QCOMPARE(view.listIndex(), -1);
    QCOMPARE(view.lines(), (QStringList{"A", "C"}));
    view.setListIndex(0);
    QCOMPARE(view.clicks, 3);
    QCOMPARE(view.itemText(0), QStringLiteral("A"));
    view.clearList();
    QCOMPARE(view.clicks, 3);
    QCOMPARE(view.listCount(), 0);
    QCOMPARE(view.listIndex(), -1);
}

// After a load with A remembered, selecting row 1 as a user would runs the click handling. Name,
// save path, setting, panel text and tooltip all follow B's record, and the path with a space is
// kept whole.
void TstPackList::clickMakesFavoriteCurrent()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a") + record("B", "/b b"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);

    view.list->setCurrentRow(1); // as the user's click does
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("B"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/b b"));
    QCOMPARE(fixture.rememberedName(), QStringLiteral("B"));
    QCOMPARE(view.panel2->text(), QStringLiteral("保存目录：/b b"));
    QCOMPARE(view.panel2->toolTip(), QStringLiteral("/b b"));
}

// With a line present but no row selected, lstPack_Click changes nothing: the name stays "keep",
// the setting stays unwritten and the panel stays empty.
void TstPackList::clickWithoutSelectionDoesNothing()
{
    FavoritesFixture fixture;
    ListWidgetView view(fixture.state, *fixture.settings);
    view.addItem(QStringLiteral("A"));
    // The arrays hold count + 1 entries, the same shape the load leaves, with an empty slot after
    // the last record.
    fixture.state.gstrPackNames = QStringList{"A", ""};
    fixture.state.gstrPackPaths = QStringList{"/a", ""};
    fixture.state.gintPackCount = 1;
    fixture.state.gstrPackName = QStringLiteral("keep");
    lstPack_Click(view, fixture.state, *fixture.settings);
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("keep"));
    QCOMPARE(fixture.rememberedName(), kUnset);
    QCOMPARE(view.panel2->text(), QString());
}

// Row 2 is selected while the count is 1 and the arrays have two slots. The click is raised but
// ends without changing the name or writing the setting.
void TstPackList::clickWithoutSlotEndsSilently()
{
    FavoritesFixture fixture;
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackNames = QStringList{"A", ""};
    fixture.state.gstrPackPaths = QStringList{"/a", ""};
    fixture.state.gintPackCount = 1;
    fixture.state.gstrPackName = QStringLiteral("A");
    for (const char* line : {"A", "B", "C"})
        view.addItem(QString::fromLatin1(line));
    view.setListIndex(2); // a line the arrays have no slot for
    QCOMPARE(view.clicks, 1);
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("A"));
    QCOMPARE(fixture.rememberedName(), kUnset);
}

// Each row gives the button and selected index passed to lstPack_MouseDown. shown says whether a
// menu state comes back; modifyAndDelete says whether those two entries are enabled.
void TstPackList::menuState_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("listIndex");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("modifyAndDelete");

    // A right-click with nothing selected still yields a menu, but only Add is enabled.
    QTest::newRow("right, nothing selected") << int(Qt::RightButton) << -1 << true << false;
    QTest::newRow("right, first selected") << int(Qt::RightButton) << 0 << true << true;
    QTest::newRow("right, third selected") << int(Qt::RightButton) << 2 << true << true;
    // Left and middle buttons yield no menu state.
    QTest::newRow("left") << int(Qt::LeftButton) << 0 << false << false;
    QTest::newRow("middle") << int(Qt::MiddleButton) << -1 << false << false;
}

void TstPackList::menuState()
{
    QFETCH(int, button);
    QFETCH(int, listIndex);
    QFETCH(bool, shown);
    QFETCH(bool, modifyAndDelete);

    // lstPack_MouseDown receives only the button and the index, with no view or state, so its
    // answer depends on those two alone.
    const std::optional<PackMenuState> state = lstPack_MouseDown(Qt::MouseButton(button), listIndex);
    QCOMPARE(state.has_value(), shown);
    if (state) {
        QVERIFY(state->addEnabled);
        QCOMPARE(state->modifyEnabled, modifyAndDelete);
        QCOMPARE(state->deleteEnabled, modifyAndDelete);
    }
}

// The right-click returns a menu state for row 0 but leaves the selection, the click count and the
// current name unchanged.
void TstPackList::rightClickKeepsSelection()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a") + record("B", "/b"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    const int clicks = view.clicks;

    const std::optional<PackMenuState> state = lstPack_MouseDown(Qt::RightButton, view.listIndex());
    QVERIFY(state && state->modifyEnabled && state->deleteEnabled);
    QCOMPARE(view.listIndex(), 0);
    QCOMPARE(view.clicks, clicks);
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("A"));
}

// The store starts as A, B, C. Each row deletes one line, and the expected list and store bytes
// are the other two, in order.
void TstPackList::deleteFavorite_data()
{
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QByteArray>("store");

    QTest::newRow("first") << 0 << QStringList{"B", "C"} << record("B", "/b") + record("C", "/c");
    QTest::newRow("middle") << 1 << QStringList{"A", "C"} << record("A", "/a") + record("C", "/c");
    QTest::newRow("last") << 2 << QStringList{"A", "B"} << record("A", "/a") + record("B", "/b");
}

void TstPackList::deleteFavorite()
{
    QFETCH(int, selected);
    QFETCH(QStringList, lines);
    QFETCH(QByteArray, store);

    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a") + record("B", "/b") + record("C", "/c"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    // Selecting the row is itself a click, so the favorite being deleted is current before the
    // delete.
    view.list->setCurrentRow(selected);

    // A successful delete returns true, shows no message and leaves no temporary file beside the
    // store.
    QVERIFY(mnuDelete_Click(view, fixture.state, *fixture.settings, boxes));

    QCOMPARE(boxes.shown.size(), 0);
    QCOMPARE(view.lines(), lines);
    QCOMPARE(fixture.storeBytes(), store);
    QVERIFY(!QFile::exists(fixture.tempFile()));
    // After the delete, row 0 becomes current. For "first", deleting A leaves B, C, so B becomes
    // current with save path /b and setting "B".
    QCOMPARE(fixture.state.gintPackCount, 2);
    QCOMPARE(fixture.state.gstrPackNames.mid(0, 2), lines);
    QCOMPARE(view.listIndex(), 0);
    QCOMPARE(fixture.state.gstrPackName, lines[0]);
    // In these records each path is the lower-cased name after a slash, so "B" gives "/b".
    const QString firstPath = QLatin1Char('/') + lines[0].toLower();
    QCOMPARE(fixture.state.gstrSavePath, firstPath);
    QCOMPARE(fixture.state.gstrPackPaths.value(0), firstPath);
    QCOMPARE(fixture.rememberedName(), lines[0]);
    QCOMPARE(view.panel2->text(), QStringLiteral("保存目录：") + firstPath);
    QCOMPARE(view.panel2->toolTip(), firstPath);
}

// Deleting the only favorite leaves the store as an empty file rather than removing it. The list,
// count, name, path and setting all become empty, and the panel shows its label with nothing after
// it.
void TstPackList::deleteOnlyFavorite()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(view.listIndex(), 0);

    QVERIFY(mnuDelete_Click(view, fixture.state, *fixture.settings, boxes));

    QVERIFY(QFile::exists(fixture.storeFile()));
    QCOMPARE(fixture.storeBytes(), QByteArray());
    QCOMPARE(view.listCount(), 0);
    QCOMPARE(fixture.state.gintPackCount, 0);
    QCOMPARE(fixture.state.gstrPackName, QString());
    QCOMPARE(fixture.state.gstrSavePath, QString());
    QCOMPARE(fixture.state.gstrPackPaths.value(0), QString());
    QCOMPARE(fixture.rememberedName(), QString());
    QCOMPARE(view.panel2->text(), QStringLiteral("保存目录："));
    QCOMPARE(view.panel2->toolTip(), QString());
    QCOMPARE(boxes.shown.size(), 0);
}

// The empty store left by the delete still exists, so reloading shows no missing-store message and
// lists nothing.
void TstPackList::deleteThenReloadShowsNoMessage()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    QVERIFY(mnuDelete_Click(view, fixture.state, *fixture.settings, boxes));
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(boxes.shown.size(), 0);
    QCOMPARE(view.listCount(), 0);
}

// Two ways the store write can fail during a delete, each with the list loaded and B selected.
void TstPackList::deleteFailure_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("directory in place of Path.txt") << "Path.txt";
    // A damaged store is only rewritten once it is kept whole as
    // Path.txt.bak; here that name is taken by a folder.
    QTest::newRow("damaged store, no room for Path.txt.bak") << "damaged";
}

void TstPackList::deleteFailure()
{
    QFETCH(QString, obstacle);

    FavoritesFixture fixture;
    // The damaged store puts a line of three NULs between two records; the loader still lists A
    // and B.
    const QByteArray before = obstacle == QLatin1String("damaged")
                                  ? record("A", "/a") + QByteArray(3, '\0') + "\r\n" + record("B", "/b")
                                  : record("A", "/a") + record("B", "/b");
    fixture.writeStore(before);
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("B");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(view.listIndex(), 1);

    // The real store is moved aside to this name so that a folder can take Path.txt; the moved
    // file is not checked afterwards.
    const QString storeKeep = fixture.libraryDir.filePath(QStringLiteral("store.keep"));
    if (obstacle == QLatin1String("Path.txt")) {
        // The loaded list stays; the store's place is then taken by a folder
        // that holds a file, so nothing can replace it.
        QVERIFY(QFile::rename(fixture.storeFile(), storeKeep));
        QVERIFY(QDir(fixture.libraryDir.path()).mkpath(QStringLiteral("Path.txt/inside")));
    } else {
        // A folder named Path.txt.bak blocks the backup of the damaged store, so Path.txt must not
        // be rewritten.
        QVERIFY(QDir(fixture.libraryDir.path()).mkdir(QStringLiteral("Path.txt.bak")));
    }

    // A failed delete returns false, shows one Critical message and undoes nothing visible. The
    // list, selection, count, arrays, name, save path and setting all stay as they were before the
    // delete.
    QVERIFY(!mnuDelete_Click(view, fixture.state, *fixture.settings, boxes));

    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown[0].text, kSaveFailed);
    QCOMPARE(boxes.shown[0].title, kTitle);
    QCOMPARE(boxes.shown[0].style, int(mb::OkOnly | mb::Critical));
    QCOMPARE(view.lines(), (QStringList{"A", "B"}));
    QCOMPARE(view.listIndex(), 1);
    QCOMPARE(fixture.state.gintPackCount, 2);
    QCOMPARE(fixture.state.gstrPackNames.mid(0, 2), (QStringList{"A", "B"}));
    QCOMPARE(fixture.state.gstrPackName, QStringLiteral("B"));
    QCOMPARE(fixture.state.gstrSavePath, QStringLiteral("/b"));
    QCOMPARE(fixture.rememberedName(), QStringLiteral("B"));
    // In the folder case Path.txt is still that folder; in the damaged case the store keeps its
    // original bytes.
    if (obstacle == QLatin1String("Path.txt"))
        QVERIFY(QFileInfo(fixture.storeFile()).isDir());
    else
        QCOMPARE(fixture.storeBytes(), before);
    // Neither failure leaves a temporary file behind.
    QVERIFY(!QFileInfo::exists(fixture.tempFile()));
}

void TstPackList::deleteKeepsDamagedStore()
{
    // One damaged record between two favorites: both are listed, and the
    // delete keeps the original as Path.txt.bak and says so.
    FavoritesFixture fixture;
    // The damaged record has a NUL inside its quoted name, between X and Y; only A and B are
    // listed.
    const QByteArray before = record("A", "/a") + (QByteArray("\"X") + '\0' + "Y\",\"/x\"\r\n") + record("B", "/b");
    fixture.writeStore(before);
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("B");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(view.lines(), (QStringList{"A", "B"}));
    QCOMPARE(view.listIndex(), 1);

    QVERIFY(mnuDelete_Click(view, fixture.state, *fixture.settings, boxes));
    // The rewrite drops both the deleted B and the damaged record, so only A remains in the store.
    QCOMPARE(fixture.storeBytes(), record("A", "/a"));
    QFile backup(fixture.libraryDir.filePath(QStringLiteral("Path.txt.bak")));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // The backup holds the store exactly as it was before the delete, damaged record included.
    QCOMPARE(backup.readAll(), before);
    QCOMPARE(boxes.shown.size(), 1);
    // The message text comes from packBackupMessage for the data folder and names the backup's
    // full path.
    QCOMPARE(boxes.shown[0].text, packBackupMessage(fixture.state.dataFolder));
    QVERIFY(boxes.shown[0].text.contains(backup.fileName()));
    QCOMPARE(boxes.shown[0].title, kTitle);
    QCOMPARE(boxes.shown[0].style, int(mb::OkOnly | mb::Information));
    QCOMPARE(view.lines(), QStringList{"A"});
}

// With no remembered name the load selects nothing. The delete then returns false and changes
// neither the store nor the list.
void TstPackList::deleteWithoutSelection()
{
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a");
    fixture.writeStore(before);
    ListWidgetView view(fixture.state, *fixture.settings);
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    QCOMPARE(view.listIndex(), -1);
    QVERIFY(!mnuDelete_Click(view, fixture.state, *fixture.settings, boxes));
    QCOMPARE(fixture.storeBytes(), before);
    QCOMPARE(view.listCount(), 1);
}

void TstPackList::deleteWritesWhatTheListShows()
{
    // The store is rewritten from the favorites in memory: a record another
    // program added since the list was loaded does not survive.
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a") + record("B", "/b"));
    ListWidgetView view(fixture.state, *fixture.settings);
    fixture.state.gstrPackName = QStringLiteral("A");
    ScriptedMessageBoxes boxes;
    subLoadPackList(view, fixture.state, boxes);
    // C is added to the file after the load, so only A and B are in memory. Deleting the selected
    // A therefore writes just B, and C is lost.
    fixture.writeStore(record("A", "/a") + record("B", "/b") + record("C", "/c"));
    QVERIFY(mnuDelete_Click(view, fixture.state, *fixture.settings, boxes));
    QCOMPARE(fixture.storeBytes(), record("B", "/b"));
    QCOMPARE(view.lines(), QStringList{"B"});
}

// QTEST_MAIN supplies main(), which creates the application and runs every test slot. The moc
// include supplies the meta-object for this Q_OBJECT class, which is defined in a .cpp file.
QTEST_MAIN(TstPackList)
#include "tst_packlist.moc"
