#include "library/favorites/lstpackview.h"

#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>

namespace zv {

LstPackView::LstPackView(QListWidget* list, QLabel* panel2, std::function<void()> raiseClick)
    : m_list(list), m_panel2(panel2), m_raiseClick(std::move(raiseClick))
{
}

void LstPackView::clearList()
{
    const QSignalBlocker quiet(m_list);
    m_list->clear();
}

void LstPackView::addItem(const QString& text)
{
    const QSignalBlocker quiet(m_list);
    m_list->addItem(text);
}

void LstPackView::removeItem(int index)
{
    // The list would move its current row to a neighbour; a removed line
    // leaves nothing selected instead, and raises no click.
    const QSignalBlocker quiet(m_list);
    delete m_list->takeItem(index);
    m_list->setCurrentRow(-1);
    m_list->clearSelection();
}

int LstPackView::listCount() const
{
    return m_list->count();
}

QString LstPackView::itemText(int index) const
{
    const QListWidgetItem* item = m_list->item(index);
    return item ? item->text() : QString();
}

int LstPackView::listIndex() const
{
    const QListWidgetItem* current = m_list->currentItem();
    return current && current->isSelected() ? m_list->currentRow() : -1;
}

void LstPackView::setListIndex(int index)
{
    if (index == listIndex()) {
        // Selecting the selected line changes nothing the list would report.
        if (m_raiseClick)
            m_raiseClick();
        return;
    }
    m_list->setCurrentRow(index);
    if (QListWidgetItem* item = m_list->item(index); item && !item->isSelected())
        item->setSelected(true);
}

void LstPackView::setPanel2(const QString& text, const QString& toolTip)
{
    m_panel2->setText(text);
    m_panel2->setToolTip(toolTip);
}

} // namespace zv
