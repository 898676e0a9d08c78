/*
 * Runs the rename dialog, which edits m_state.gstrNewName. Form_Load shows that value in the box.
 * "确定" stores the typed text, "取消" clears the value, and the close box leaves it as it was. The
 * caller therefore sets gstrNewName before building the dialog and reads it afterwards.
 */
#include "library/forms/frmflashrenamedll.h"
#include "library/core/mflashdefdll.h"
#include "library/forms/frmzorvanedll.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace zv {

frmflashRenameDll::frmflashRenameDll(LibraryState& state, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_state(state)
{
    setObjectName(QStringLiteral("frmflashRenameDll"));
    setWindowTitle(QStringLiteral("重命名"));
    // Fixed size; together with the window flags, the dialog has only a title bar and close box
    // and cannot be resized.
    setFixedSize(twips(4740), twips(1605));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("新名称："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(420, 420, 720, 180));

    txtFlashName = new QLineEdit(this);
    txtFlashName->setObjectName(QStringLiteral("txtFlashName"));
    txtFlashName->setGeometry(twipsRect(1230, 330, 2835, 315));
    txtFlashName->setMaxLength(50);

    cmdOk = new QPushButton(QStringLiteral("确定"), this);
    cmdOk->setObjectName(QStringLiteral("cmdOk"));
    cmdOk->setGeometry(twipsRect(1560, 960, 950, 315));
    // Default button, so Enter in the name box saves the name.
    cmdOk->setDefault(true);
    connect(cmdOk, &QPushButton::clicked, this, &frmflashRenameDll::cmdOk_Click);

    cmdExit = new QPushButton(QStringLiteral("取消"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(twipsRect(2850, 960, 950, 315));
    cmdExit->setAutoDefault(false);
    connect(cmdExit, &QPushButton::clicked, this, &frmflashRenameDll::cmdExit_Click);

    setTabOrder(txtFlashName, cmdOk);
    setTabOrder(cmdOk, cmdExit);
    // Reads gstrNewName at construction, so the caller must set it before building the dialog.
    Form_Load();
}

void frmflashRenameDll::Form_Load()
{
    txtFlashName->setText(m_state.gstrNewName);
}

void frmflashRenameDll::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (const QScreen* screen = this->screen())
        move(centredFramePosition(frameGeometry().size(), screen->availableGeometry()));
    // Focus is set after showing so the name box has it once the window is on screen.
    txtFlashName->setFocus();
}

void frmflashRenameDll::cmdOk_Click()
{
    // The text is stored exactly as typed, with no trimming or check; an empty box also gives an
    // empty name.
    m_state.gstrNewName = txtFlashName->text();
    accept();
}

void frmflashRenameDll::cmdExit_Click()
{
    // Cleared so the caller sees an empty name after "取消".
    m_state.gstrNewName.clear();
    reject();
}

} // namespace zv
