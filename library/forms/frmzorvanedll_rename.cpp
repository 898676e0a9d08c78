// The main window's rename and system-information commands.
#include "library/core/mflashdefdll.h"
#include "library/forms/frmflashrenamedll.h"
#include "library/forms/frmzorvanedll.h"
#include "library/sysinfo/findwindow.h"
#include "zorvane/common/text.h"
#include "zorvane/platform/messageboxes.h"
#include <QTreeWidget>

namespace zv {

// With tool 1 the row's name is not used, so the user is told so and nothing is renamed.
void frmZorvaneDLL::lsvFlashUrl_DblClick()
{
    if (mintDlTool == 1) {
        m_ports.messages.msgBox(QStringLiteral("使用网际快车下载时，文件名称不起作用！") + QChar(10)
                                    + QStringLiteral("可以在下载完成后，在对应收藏夹对文件重命名！"),
                                mb::Information, QStringLiteral("Zorvane文件命名"));
        return;
    }
    // Only the first highlighted row is renamed, even when several are selected.
    QTreeWidgetItem* highlighted = nullptr;
    for (int i = 0; i < lsvFlashUrl->topLevelItemCount(); ++i) {
        if (lsvFlashUrl->topLevelItem(i)->isSelected()) {
            highlighted = lsvFlashUrl->topLevelItem(i);
            break;
        }
    }
    if (!highlighted)
        return;
    // The row's name is passed to the dialog through gstrNewName, and the dialog's result comes
    // back through the same field.
    m_state.gstrNewName = highlighted->text(0);
    runLibraryDialog([this] {
        frmflashRenameDll dialog(m_state, this);
        dialog.exec();
    });
    // An empty name after the dialog leaves the row unchanged; any other name is trimmed before it
    // is shown.
    if (!m_state.gstrNewName.isEmpty())
        highlighted->setText(0, trimSpaces(m_state.gstrNewName));
}

void frmZorvaneDLL::cmdSys_Click()
{
    runSystemInformation(m_ports.desktop, m_state.folder);
}

} // namespace zv
