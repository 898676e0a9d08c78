#pragma once
#include "favorites/packlist.h"

#include <QLabel>
#include <QListWidget>
#include <QObject>
#include <QVBoxLayout>
#include <QWidget>

namespace zv::test {

// lstPack and status-bar panel 2 on real widgets, wired the way the main
// window wires them: a change of the selection runs lstPack_Click.
class ListWidgetView : public PackListView {
public:
    explicit ListWidgetView(Settings& settings) : m_settings(settings)
    {
        auto* layout = new QVBoxLayout(&window);
        list = new QListWidget(&window);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        panel2 = new QLabel(&window);
        layout->addWidget(list);
        layout->addWidget(panel2);
        QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int) { click(); });
    }

    void clearList() override
    {
        const QSignalBlocker quiet(list);
        list->clear();
    }
    void addItem(const QString& text) override
    {
        const QSignalBlocker quiet(list);
        list->addItem(text);
    }
    void removeItem(int index) override
    {
        // Removing a line leaves nothing selected and runs no click.
        const QSignalBlocker quiet(list);
        delete list->takeItem(index);
        list->setCurrentRow(-1);
    }
    int listCount() const override { return list->count(); }
    QString itemText(int index) const override
    {
        const QListWidgetItem* item = list->item(index);
        return item ? item->text() : QString();
    }
    int listIndex() const override { return list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : -1; }
    void setListIndex(int index) override
    {
        if (list->currentRow() == index)
            click(); // selecting the selected line still counts as a click
        else
            list->setCurrentRow(index);
    }
    void setPanel2(const QString& text, const QString& toolTip) override
    {
        panel2->setText(text);
        panel2->setToolTip(toolTip);
    }

    QStringList lines() const
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
        return texts;
    }

    int clicks = 0;
    QWidget window;
    QListWidget* list = nullptr;
    QLabel* panel2 = nullptr;

private:
    void click()
    {
        ++clicks;
        lstPack_Click(*this, m_settings);
    }
    Settings& m_settings;
};

} // namespace zv::test
