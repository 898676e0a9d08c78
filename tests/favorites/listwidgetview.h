#pragma once
#include "library/favorites/lstpackview.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>
#include <QWidget>

namespace zv::test {

// The widgets the main window gives its favorites: lstPack and panel 2.
struct PackWidgets {
    PackWidgets()
    {
        auto* layout = new QVBoxLayout(&window);
        list = new QListWidget(&window);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        panel2 = new QLabel(&window);
        layout->addWidget(list);
        layout->addWidget(panel2);
    }
    QWidget window;
    QListWidget* list = nullptr;
    QLabel* panel2 = nullptr;
};

// LstPackView on real widgets, wired as the main window wires it: a change of
// the selection runs lstPack_Click. Counts the clicks.
class ListWidgetView : private PackWidgets, public LstPackView {
public:
    ListWidgetView(LibraryState& state, Settings& settings)
        : LstPackView(PackWidgets::list, PackWidgets::panel2, [this] { click(); }), m_state(state), m_settings(settings)
    {
        QObject::connect(list, &QListWidget::currentRowChanged, list, [this](int) { click(); });
    }

    using PackWidgets::list;
    using PackWidgets::panel2;

    QStringList lines() const
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
        return texts;
    }

    int clicks = 0;

private:
    void click()
    {
        ++clicks;
        lstPack_Click(*this, m_state, m_settings);
    }
    LibraryState& m_state;
    Settings& m_settings;
};

} // namespace zv::test
