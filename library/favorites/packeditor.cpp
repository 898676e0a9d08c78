/*
 * Holds the logic behind the favorite editor's fields and its save button. packEditorInitialFields
 * fills the boxes from LibraryState's name and path lists. savePackFromEditor runs its checks in a
 * fixed order: empty name, empty path, duplicate name, then characters the store cannot hold. The
 * first check that fails shows its message and names the control to focus. Only after every check
 * passes does it write the store, through a replace in place in mode "M" or an append in mode "A".
 * Memory and settings change only after that write succeeds.
 */
#include "library/favorites/packeditor.h"
#include "library/core/mflashdefdll.h"
#include "library/favorites/packlist.h"
#include "library/favorites/packstore.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/ignoringerrors.h"
#include "zorvane/common/settingkeys.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/platform/settings.h"

namespace zv {

namespace {
const QString kNameEmpty = QStringLiteral("名称不能空!");
const QString kPathEmpty = QStringLiteral("保存目录没选择!");
const QString kDuplicateHead = QStringLiteral("收藏夹里已有了一个");
const QString kDuplicateTail = QStringLiteral("不能重名!");
const QString kNameUnstorable = QStringLiteral("名称里不能有双引号或换行!");
const QString kPathUnstorable = QStringLiteral("保存目录里不能有双引号或换行!");

// Every refusal goes through here, so each failed check shows one message and reports saved as
// false.
PackSaveResult refuse(MessageBoxes& messages, const QString& text, int icon, PackEditorFocus focus)
{
    messages.msgBox(text, mb::OkOnly | icon, kPackTitle);
    return PackSaveResult{false, focus};
}

// Mode "M": the record at gintPackIndex replaced, every other one kept. A
// store with fewer records (changed by another program since the list was
// loaded) is left alone.
bool replacePackRecord(const LibraryState& state, const PackRecord& record, bool* keptBackup)
{
    return updatePackStore(
        state.dataFolder, [&](QList<PackRecord>& records) {
            // Returning false makes updatePackStore write nothing, so replacePackRecord reports
            // failure.
            if (state.gintPackIndex < 0 || state.gintPackIndex >= records.size())
                return false;
            records[state.gintPackIndex] = record;
            return true;
        },
        keptBackup);
}
} // namespace

PackEditorFields packEditorInitialFields(const LibraryState& state)
{
    PackEditorFields fields;
    const qint32 index = state.gintPackIndex;
    // Both lists are bounds-checked, so a stale index yields empty fields instead of reading past
    // a list.
    if (state.gstrPackMode == QLatin1String("M") && index >= 0 && index < state.gstrPackNames.size()
        && index < state.gstrPackPaths.size()) {
        fields.name = state.gstrPackNames[index];
        fields.path = state.gstrPackPaths[index];
    }
    return fields;
}

PackSaveResult savePackFromEditor(LibraryState& state, const QString& nameText, const QString& pathText,
                                  MessageBoxes& messages, Settings& settings)
{
    const QString name = trimSpaces(nameText);
    const QString path = trimSpaces(pathText);
    const bool modify = state.gstrPackMode == QLatin1String("M");

    if (name.isEmpty())
        return refuse(messages, kNameEmpty, mb::Information, PackEditorFocus::Name);
    if (path.isEmpty())
        return refuse(messages, kPathEmpty, mb::Information, PackEditorFocus::Browse);
    // The loop is bounded by gintPackCount as well as by the list size. subLoadPackList gives the
    // lists one spare empty slot (3 favorites, 4 slots), and this bound keeps that slot out of the
    // comparison. Names are compared exactly, case included, after trimming.
    for (qint32 i = 0; i < state.gintPackCount && i < state.gstrPackNames.size(); ++i) {
        if (state.gstrPackNames[i] != name)
            continue;
        // Saving a modified favorite under its unchanged name is allowed.
        if (modify && i == state.gintPackIndex)
            continue; // the favorite keeps its own name
        return refuse(messages, kDuplicateHead + state.gstrPackNames[i] + kDuplicateTail, mb::Critical,
                      PackEditorFocus::Name);
    }
    // These checks follow the duplicate check, so a duplicate name is reported first even when it
    // also holds a double quote.
    if (!packFieldStorable(name))
        return refuse(messages, kNameUnstorable, mb::Information, PackEditorFocus::Name);
    if (!packFieldStorable(path))
        return refuse(messages, kPathUnstorable, mb::Information, PackEditorFocus::Path);

    const PackRecord record{name, path};
    bool written = false;
    bool keptBackup = false;
    // A mode other than "M" or "A" writes nothing. written then stays false, and the save is
    // refused with the save-failed message.
    if (modify)
        written = replacePackRecord(state, record, &keptBackup);
    else if (state.gstrPackMode == QLatin1String("A"))
        written = appendPackStore(state.dataFolder, record, &keptBackup);
    // A stale tmpPath.txt of an interrupted run goes as well; one that
    // cannot be deleted does no harm, the next rewrite replaces it.
    ignoringErrors([&] { gsubDeleteFile(packTempFile(state.dataFolder)); });
    if (!written)
        return refuse(messages, kPackSaveFailed, mb::Critical, PackEditorFocus::None);
    // The backup notice appears only after a successful write.
    if (keptBackup)
        messages.msgBox(packBackupMessage(state.dataFolder), mb::OkOnly | mb::Information, kPackTitle);

    // This is the first change to memory. The directory is not stored in the settings; only the
    // name is.
    state.gstrPackName = name;
    state.gstrSavePath = path;
    settings.saveSetting(kSettingApp, kSettingSection, kSettingPackName, name);
    return PackSaveResult{true, PackEditorFocus::None};
}

} // namespace zv
