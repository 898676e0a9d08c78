/*
 * Keeps the favorites list widget and LibraryState in step. gstrPackNames and gstrPackPaths are
 * parallel lists indexed by list line, and gintPackCount counts the favorites in them. Loading
 * fills both lists from the store and selects the remembered name through setListIndex. That
 * selection reaches lstPack_Click, which makes a line current and saves its name to the settings.
 * Deleting rewrites the store before touching the list or memory.
 */
#include "library/favorites/packlist.h"
#include "library/core/mflashdefdll.h"
#include "library/favorites/packeditor.h"
#include "library/favorites/packstore.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/settingkeys.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/common/runtimeerror.h"
#include "zorvane/platform/settings.h"

namespace zv {

namespace {
const QString kStoreMissing = QStringLiteral("收藏夹没有设置，请先设置，否则不能下载！");
const QString kSavePathCaption = QStringLiteral("保存目录：");

void rememberPackName(const LibraryState& state, Settings& settings)
{
    // A setting that cannot be written costs only the choice at the next
    // start; the favorite is current all the same.
    settings.saveSetting(kSettingApp, kSettingSection, kSettingPackName, state.gstrPackName);
}
} // namespace

void showSavePath(PackListView& view, const QString& directory)
{
    view.setPanel2(kSavePathCaption + directory, directory);
}

void subLoadPackList(PackListView& view, LibraryState& state, MessageBoxes& messages)
{
    bool exists = false;
    try {
        exists = gfunFileExists(packStoreFile(state.dataFolder));
    } catch (const RuntimeError&) {
        // No message appears, and the list and state stay as they were.
        return; // the folder cannot be searched: as an unreadable store
    }
    // A missing store clears the save directory but leaves the list and the name lists untouched.
    if (!exists) {
        messages.msgBox(kStoreMissing, mb::OkOnly | mb::Information, kPackTitle);
        state.gstrSavePath.clear();
        return;
    }
    const std::optional<QList<PackRecord>> records = readPackStore(state.dataFolder);
    // This returns before clearList, so the list shown earlier stays.
    if (!records || records->isEmpty())
        return; // unreadable or empty: nothing changes, no message

    const qint32 count = qint32(records->size());
    // One slot more than there are records: 3 records give 4 slots, and slot 3 stays empty.
    state.gstrPackNames = QStringList(count + 1);
    state.gstrPackPaths = QStringList(count + 1);
    state.gintPackCount = count;

    int found = -1;
    view.clearList();
    for (int i = 0; i < count; ++i) {
        const PackRecord& record = records->at(i);
        view.addItem(record.name);
        state.gstrPackNames[i] = record.name;
        state.gstrPackPaths[i] = record.path;
        if (record.name == state.gstrPackName)
            found = i; // the last match wins
    }

    // When no name matches, gstrPackName is kept, no line is selected and panel 2 keeps its old
    // text.
    if (found == -1) {
        state.gstrSavePath.clear();
        return;
    }
    // The view raises lstPack_Click here. The next two lines set the same path and panel text
    // directly.
    view.setListIndex(found);
    state.gstrSavePath = state.gstrPackPaths[found];
    showSavePath(view, state.gstrSavePath);
}

void lstPack_Click(PackListView& view, LibraryState& state, Settings& settings)
{
    const int i = view.listIndex();
    // A line without a selection, or one beyond the name lists, changes nothing and writes no
    // setting.
    if (i < 0)
        return;
    // A line without its slot ends the handling silently.
    if (i >= state.gstrPackNames.size() || i >= state.gstrPackPaths.size())
        return;
    state.gstrPackName = state.gstrPackNames[i];
    state.gstrSavePath = state.gstrPackPaths[i];
    showSavePath(view, state.gstrSavePath);
    rememberPackName(state, settings);
}

std::optional<PackMenuState> lstPack_MouseDown(Qt::MouseButton button, int listIndex)
{
    if (button != Qt::RightButton)
        return std::nullopt;
    // Add is always enabled. Modify and Delete need a selected line, so listIndex -1 enables Add
    // alone.
    PackMenuState state;
    state.addEnabled = true;
    state.modifyEnabled = listIndex >= 0;
    state.deleteEnabled = listIndex >= 0;
    return state;
}

bool mnuDelete_Click(PackListView& view, LibraryState& state, Settings& settings, MessageBoxes& messages)
{
    const int d = view.listIndex();
    // Nothing is written when no line is selected or the line lies beyond the loaded favorites.
    if (d < 0 || d >= state.gintPackCount || d >= state.gstrPackNames.size() || d >= state.gstrPackPaths.size())
        return false;

    // The new store holds exactly the favorites the list keeps. It is written
    // before anything in memory changes, so a failure leaves all as it was.
    QList<PackRecord> remaining;
    // The spare slot past gintPackCount is never written to the store.
    for (int k = 0; k < state.gintPackCount && k < state.gstrPackNames.size() && k < state.gstrPackPaths.size(); ++k) {
        if (k != d)
            remaining.append(PackRecord{state.gstrPackNames[k], state.gstrPackPaths[k]});
    }
    bool keptBackup = false;
    if (!writePackStore(state.dataFolder, remaining, &keptBackup)) {
        messages.msgBox(kPackSaveFailed, mb::OkOnly | mb::Critical, kPackTitle);
        return false;
    }
    if (keptBackup)
        messages.msgBox(packBackupMessage(state.dataFolder), mb::OkOnly | mb::Information, kPackTitle);

    // The list and memory change only after the rewrite succeeded. removeItem leaves no line
    // selected.
    view.removeItem(d);
    state.gstrPackNames.removeAt(d);
    state.gstrPackPaths.removeAt(d);
    --state.gintPackCount;

    if (state.gintPackCount == 0) {
        state.gstrPackName.clear();
        // This makes sure slot 0 exists before it is cleared, and before value(0) reads it below.
        if (state.gstrPackPaths.isEmpty())
            state.gstrPackPaths.append(QString());
        state.gstrPackPaths[0].clear();
        state.gstrSavePath.clear();
    } else {
        // The first remaining favorite becomes current. The view raises lstPack_Click, and the
        // name and path are also set here directly.
        view.setListIndex(0);
        state.gstrPackName = view.itemText(0);
        state.gstrSavePath = state.gstrPackPaths[0];
    }
    // This runs in both branches, so deleting the last favorite stores an empty name.
    rememberPackName(state, settings);
    // value(0) gives an empty directory when slot 0 is missing, so the panel then shows the
    // caption alone.
    showSavePath(view, state.gstrPackPaths.value(0));
    return true;
}

} // namespace zv
