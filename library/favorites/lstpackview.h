#pragma once
#include "library/favorites/packlist.h"
#include <functional>

class QLabel;
class QListWidget;

namespace zv {

// PackListView over the main window's widgets: the list box lstPack and the
// label of status-bar panel 2. Filling and emptying the list raises no click;
// selecting a line does: through the list's own currentRowChanged (which the
// window connects to its lstPack_Click), or through raiseClick when the line
// is already the selected one.
class LstPackView : public PackListView {
public:
    LstPackView(QListWidget* list, QLabel* panel2, std::function<void()> raiseClick);

    void clearList() override;
    void addItem(const QString& text) override;
    void removeItem(int index) override;
    int listCount() const override;
    QString itemText(int index) const override;
    int listIndex() const override;
    void setListIndex(int index) override;
    void setPanel2(const QString& text, const QString& toolTip) override;

private:
    QListWidget* m_list;
    QLabel* m_panel2;
    std::function<void()> m_raiseClick;
};

} // namespace zv
