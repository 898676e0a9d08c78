#pragma once
#include <QString>
#include <Qt>
#include <optional>

namespace zv {

class MessageBoxes;
class Settings;
struct LibraryState;

// Title of every message of the favorites.
inline const QString kPackTitle = QStringLiteral("Zorvane收藏夹管理");

// The favorites list lstPack and status-bar panel 2 of the main window, as the
// favorites logic drives them. The window implements it over its widgets;
// tests implement it over plain widgets too.
class PackListView {
public:
    virtual ~PackListView() = default;
    virtual void clearList() = 0;
    virtual void addItem(const QString& text) = 0;
    virtual void removeItem(int index) = 0;
    virtual int listCount() const = 0;
    virtual QString itemText(int index) const = 0;
    // The selected line; -1 when none.
    virtual int listIndex() const = 0;
    // Selects a line. Must raise the window's lstPack_Click exactly as a
    // click by the user does.
    virtual void setListIndex(int index) = 0;
    virtual void setPanel2(const QString& text, const QString& toolTip) = 0;
};

// Panel 2 shows "保存目录：" followed by the directory, the directory alone as
// its tooltip.
void showSavePath(PackListView& view, const QString& directory);

// Rebuilds the list from Path.txt and re-selects the favorite named
// gstrPackName (through setListIndex, so lstPack_Click runs).
void subLoadPackList(PackListView& view, LibraryState& state, MessageBoxes& messages);

// Makes the selected favorite current and remembers its name in the settings.
void lstPack_Click(PackListView& view, LibraryState& state, Settings& settings);

// Which items of the favorites menu are enabled.
struct PackMenuState {
    bool addEnabled = true;
    bool modifyEnabled = false;
    bool deleteEnabled = false;
};

// The favorites menu on a mouse press in the list: std::nullopt for any button
// but the right one (nothing happens then); otherwise the state of the menu to
// pop up at the mouse position. The press never changes the selection.
std::optional<PackMenuState> lstPack_MouseDown(Qt::MouseButton button, int listIndex);

// Deletes the selected favorite: the store is rewritten from the loaded
// favorites, the first remaining favorite becomes current. False (after an
// error message) when the store could not be written; the list, the loaded
// favorites and the current favorite are then as they were. Also false when no line is selected.
bool mnuDelete_Click(PackListView& view, LibraryState& state, Settings& settings, MessageBoxes& messages);

} // namespace zv
