#include "favorites/packlist.h"
#include "core/mflashdefdll.h"
#include "favorites/packeditor.h"
#include "favorites/packstore.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/common/runtimeerror.h"
#include "zorvane/platform/settings.h"

namespace zv {

namespace {
const QString kStoreMissing = QStringLiteral("收藏夹没有设置，请先设置，否则不能下载！");
const QString kSavePathCaption = QStringLiteral("保存目录：");

void rememberPackName(Settings& settings)
{
    // A setting that cannot be written costs only the choice at the next
    // start; the favorite is current all the same.
    settings.saveSetting(QLatin1String(kPackSettingApp), QLatin1String(kPackSettingSection),
                         QLatin1String(kPackSettingKey), gstrPackName);
}
} // namespace

void showSavePath(PackListView& view, const QString& directory)
{
    view.setPanel2(kSavePathCaption + directory, directory);
}

void subLoadPackList(PackListView& view, MessageBoxes& messages)
{
    bool exists = false;
    try {
        exists = gfunFileExists(packStoreFile());
    } catch (const RuntimeError&) {
        return; // the folder cannot be searched: as an unreadable store
    }
    if (!exists) {
        messages.msgBox(kStoreMissing, mb::OkOnly | mb::Information, kPackTitle);
        gstrSavePath.clear();
        return;
    }
    const std::optional<QList<PackRecord>> records = readPackStore();
    if (!records || records->isEmpty())
        return; // unreadable or empty: nothing changes, no message

    const qint32 count = qint32(records->size());
    gstrPackNames = QStringList(count + 1);
    gstrPackPaths = QStringList(count + 1);
    gintPackCount = count;

    int found = -1;
    view.clearList();
    for (int i = 0; i < count; ++i) {
        const PackRecord& record = records->at(i);
        view.addItem(record.name);
        gstrPackNames[i] = record.name;
        gstrPackPaths[i] = record.path;
        if (record.name == gstrPackName)
            found = i; // the last match wins
    }

    if (found == -1) {
        gstrSavePath.clear();
        return;
    }
    view.setListIndex(found);
    gstrSavePath = gstrPackPaths[found];
    showSavePath(view, gstrSavePath);
}

void lstPack_Click(PackListView& view, Settings& settings)
{
    const int i = view.listIndex();
    if (i < 0)
        return;
    // A line without its slot ends the handling silently.
    if (i >= gstrPackNames.size() || i >= gstrPackPaths.size())
        return;
    gstrPackName = gstrPackNames[i];
    gstrSavePath = gstrPackPaths[i];
    showSavePath(view, gstrSavePath);
    rememberPackName(settings);
}

std::optional<PackMenuState> lstPack_MouseDown(Qt::MouseButton button, int listIndex)
{
    if (button != Qt::RightButton)
        return std::nullopt;
    PackMenuState state;
    state.addEnabled = true;
    state.modifyEnabled = listIndex >= 0;
    state.deleteEnabled = listIndex >= 0;
    return state;
}

bool mnuDelete_Click(PackListView& view, Settings& settings, MessageBoxes& messages)
{
    const int d = view.listIndex();
    if (d < 0 || d >= gintPackCount || d >= gstrPackNames.size() || d >= gstrPackPaths.size())
        return false;

    // The new store holds exactly the favorites the list keeps. It is written
    // before anything in memory changes, so a failure leaves all as it was.
    QList<PackRecord> remaining;
    for (int k = 0; k < gintPackCount && k < gstrPackNames.size() && k < gstrPackPaths.size(); ++k) {
        if (k != d)
            remaining.append(PackRecord{gstrPackNames[k], gstrPackPaths[k]});
    }
    bool keptBackup = false;
    if (!writePackStore(remaining, &keptBackup)) {
        messages.msgBox(kPackSaveFailed, mb::OkOnly | mb::Critical, kPackTitle);
        return false;
    }
    if (keptBackup)
        messages.msgBox(packBackupMessage(), mb::OkOnly | mb::Information, kPackTitle);

    view.removeItem(d);
    gstrPackNames.removeAt(d);
    gstrPackPaths.removeAt(d);
    --gintPackCount;

    if (gintPackCount == 0) {
        gstrPackName.clear();
        if (gstrPackPaths.isEmpty())
            gstrPackPaths.append(QString());
        gstrPackPaths[0].clear();
        gstrSavePath.clear();
    } else {
        view.setListIndex(0);
        gstrPackName = view.itemText(0);
        gstrSavePath = gstrPackPaths[0];
    }
    rememberPackName(settings);
    showSavePath(view, gstrPackPaths.value(0));
    return true;
}

} // namespace zv
