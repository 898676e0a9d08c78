/*
 * Runs the favorite editor dialog, which adds a favorite or changes an existing one. The
 * constructor builds the controls and calls Form_Load, which fills the boxes from
 * packEditorInitialFields(m_state). So the mode and index in LibraryState must be set before the
 * dialog is built, which is what mnuAdd_Click and mnuModify_Click do. Saving goes through
 * savePackFromEditor: on success the dialog is accepted, otherwise focus moves to the control the
 * result names.
 */
#include "library/forms/frmflashaddpackdll.h"
#include "library/core/mflashdefdll.h"
#include "library/favorites/packeditor.h"
#include "zorvane/common/formgeometry.h"
#include "zorvane/platform/folderchooser.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace zv {

namespace {
// Typing limit for a new name; Form_Load may raise it for a longer stored name.
constexpr int kNameMaxLength = 20;
} // namespace

frmflashaddPackDll::frmflashaddPackDll(LibraryState& state, MessageBoxes& messages, FolderChooser& folders,
                                       Settings& settings, QWidget* parent)
    : QDialog(parent), m_state(state), m_messages(messages), m_folders(folders), m_settings(settings)
{
    setObjectName(QStringLiteral("frmflashaddPackDll"));
    setWindowTitle(QStringLiteral("增加收藏夹"));
    setFixedSize(twipsRect(0, 0, 6090, 2025).size());
    setModal(true);

    Label1 = new QLabel(QStringLiteral("名称："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(420, 420, 540, 180));

    txtPackName = new QLineEdit(this);
    txtPackName->setObjectName(QStringLiteral("txtPackName"));
    txtPackName->setGeometry(twipsRect(1410, 330, 3225, 315));
    txtPackName->setMaxLength(kNameMaxLength);

    Label2 = new QLabel(QStringLiteral("保存目录："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twipsRect(390, 930, 900, 180));

    txtPackPath = new QLineEdit(this);
    txtPackPath->setObjectName(QStringLiteral("txtPackPath"));
    txtPackPath->setGeometry(twipsRect(1410, 840, 3225, 315));
    // Read-only, so the directory changes only through Form_Load or the folder chooser in
    // cmdPath_Click.
    txtPackPath->setReadOnly(true);

    cmdPath = new QPushButton(QStringLiteral("浏览 ..."), this);
    cmdPath->setObjectName(QStringLiteral("cmdPath"));
    cmdPath->setGeometry(twipsRect(4800, 840, 950, 315));

    cmdSave = new QPushButton(QStringLiteral("确定"), this);
    cmdSave->setObjectName(QStringLiteral("cmdSave"));
    cmdSave->setGeometry(twipsRect(2400, 1410, 950, 315));

    cmdExit = new QPushButton(QStringLiteral("取消"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setGeometry(twipsRect(3685, 1410, 950, 315));

    // No button is the default one: Enter in a box does not press a button.
    for (QPushButton* button : {cmdPath, cmdSave, cmdExit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    setTabOrder(txtPackName, txtPackPath);
    setTabOrder(txtPackPath, cmdPath);
    setTabOrder(cmdPath, cmdSave);
    setTabOrder(cmdSave, cmdExit);

    connect(cmdPath, &QPushButton::clicked, this, &frmflashaddPackDll::cmdPath_Click);
    connect(cmdSave, &QPushButton::clicked, this, &frmflashaddPackDll::cmdSave_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmflashaddPackDll::cmdExit_Click);

    // Runs while m_state still holds the mode and index set by the caller, before the dialog is
    // shown.
    Form_Load();
    txtPackName->setFocus();
}

void frmflashaddPackDll::Form_Load()
{
    const PackEditorFields fields = packEditorInitialFields(m_state);
    // A longer name written by another program is shown whole, not cut.
    txtPackName->setMaxLength(qMax(kNameMaxLength, int(fields.name.size())));
    txtPackName->setText(fields.name);
    txtPackPath->setText(fields.path);
}

QString frmflashaddPackDll::BrowseForFolder(const QString& prompt)
{
    // A cancelled chooser gives std::nullopt, which becomes the empty string.
    return m_folders.browseForFolder(prompt).value_or(QString());
}

void frmflashaddPackDll::cmdPath_Click()
{
    const QString folder = BrowseForFolder(QStringLiteral("选择Flash文件的保存路径："));
    // An empty result (cancelled) keeps the directory already shown.
    if (!folder.isEmpty())
        txtPackPath->setText(folder);
}

void frmflashaddPackDll::cmdSave_Click()
{
    // Validation, any messages and the write all happen inside savePackFromEditor; this handler
    // only reacts to the saved flag and the focus target.
    const PackSaveResult result =
        savePackFromEditor(m_state, txtPackName->text(), txtPackPath->text(), m_messages, m_settings);
    if (result.saved) {
        accept();
        return;
    }
    // On a failed save the dialog stays open, and focus goes to the control the result names so
    // the user can correct it; None leaves focus where it is.
    switch (result.focus) {
    case PackEditorFocus::Name: txtPackName->setFocus(); break;
    case PackEditorFocus::Path: txtPackPath->setFocus(); break;
    case PackEditorFocus::Browse: cmdPath->setFocus(); break;
    case PackEditorFocus::None: break;
    }
}

void frmflashaddPackDll::cmdExit_Click()
{
    reject();
}

void frmflashaddPackDll::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Falls back to the primary screen when the window has none yet, then centres the frame in
    // that screen's available area.
    if (const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen())
        move(centredFramePosition(frameGeometry().size(), shown->availableGeometry()));
}

int mnuAdd_Click(QWidget* owner, LibraryState& state, MessageBoxes& messages, FolderChooser& folders,
                 Settings& settings)
{
    // Must be set before the editor is built, because its constructor reads the mode through
    // Form_Load.
    state.gstrPackMode = QStringLiteral("A");
    frmflashaddPackDll editor(state, messages, folders, settings, owner);
    return editor.exec();
}

int mnuModify_Click(QWidget* owner, int listIndex, LibraryState& state, MessageBoxes& messages,
                    FolderChooser& folders, Settings& settings)
{
    // No selected line: returns before touching m_state, so the mode and index stay as they were.
    if (listIndex < 0)
        return QDialog::Rejected;
    state.gstrPackMode = QStringLiteral("M");
    state.gintPackIndex = listIndex;
    frmflashaddPackDll editor(state, messages, folders, settings, owner);
    return editor.exec();
}

} // namespace zv
