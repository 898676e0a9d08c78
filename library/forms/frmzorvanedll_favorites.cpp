// The main window's favorites: the list, its menu, the editor and deletion.
#include "library/core/mflashdefdll.h"
#include "library/favorites/lstpackview.h"
#include "library/favorites/packlist.h"
#include "library/forms/frmflashaddpackdll.h"
#include "library/forms/frmzorvanedll.h"
#include <QAction>
#include <QListWidget>
#include <QMenu>

namespace zv {

PackListView& frmZorvaneDLL::packView()
{
    // Made on first use and then shared by every favorites handler; its click callback leads back
    // to lstPack_Click.
    if (!m_packView)
        m_packView = std::make_unique<LstPackView>(lstPack, sbPanel2, [this] { lstPack_Click(); });
    return *m_packView;
}

void frmZorvaneDLL::subLoadPackList()
{
    zv::subLoadPackList(packView(), m_state, m_ports.messages);
}

void frmZorvaneDLL::lstPack_Click()
{
    zv::lstPack_Click(packView(), m_state, m_ports.settings);
}

void frmZorvaneDLL::lstPack_MouseDown(Qt::MouseButton button, const QPoint& globalPos)
{
    // When zv::lstPack_MouseDown gives no menu state, no menu is shown and the items keep their
    // enabled state.
    const std::optional<PackMenuState> menu = zv::lstPack_MouseDown(button, packView().listIndex());
    if (!menu)
        return;
    mnuAdd->setEnabled(menu->addEnabled);
    mnuModify->setEnabled(menu->modifyEnabled);
    mnuDelete->setEnabled(menu->deleteEnabled);
    mnuPack->popup(globalPos);
}

void frmZorvaneDLL::mnuAdd_Click()
{
    runLibraryDialog([this] { zv::mnuAdd_Click(this, m_state, m_ports.messages, m_ports.folders, m_ports.settings); });
}

void frmZorvaneDLL::mnuModify_Click()
{
    // The row is read before the dialog runs, so the lambda carries the row that was highlighted
    // at the click.
    const int selected = packView().listIndex();
    runLibraryDialog([this, selected] {
        zv::mnuModify_Click(this, selected, m_state, m_ports.messages, m_ports.folders, m_ports.settings);
    });
}

void frmZorvaneDLL::mnuDelete_Click()
{
    zv::mnuDelete_Click(packView(), m_state, m_ports.settings, m_ports.messages);
}

} // namespace zv
