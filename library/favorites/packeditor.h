#pragma once
#include "library/favorites/packrecord.h"
#include "zorvane/common/text.h"
#include <QString>

namespace zv {

class MessageBoxes;
class Settings;
struct LibraryState;

// Error message of every favorites change that could not be written.
inline const QString kPackSaveFailed = QStringLiteral("收藏夹不能保存，收藏夹没有改变！");


// What the editor's boxes start with: in Modify mode the favorite at
// gintPackIndex, in Add mode (or for an index without a favorite) nothing.
struct PackEditorFields {
    QString name;
    QString path;
};
PackEditorFields packEditorInitialFields(const LibraryState& state);

// The control of the editor that gets the focus after a refused save.
enum class PackEditorFocus { None, Name, Path, Browse };

struct PackSaveResult {
    bool saved = false;
    PackEditorFocus focus = PackEditorFocus::None;
};

// The editor's "确定": checks the entered name and directory (showing the
// message of the first failed check), stores the favorite (appended in Add
// mode, replaced in place in Modify mode), makes it current and remembers it.
// Nothing is written and no state changes unless saved is true.
PackSaveResult savePackFromEditor(LibraryState& state, const QString& nameText, const QString& pathText,
                                  MessageBoxes& messages, Settings& settings);

} // namespace zv
