#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zv {

class FolderChooser;
class MessageBoxes;
class Settings;
struct LibraryState;

// The favorite editor: adds a favorite (gstrPackMode Add) or changes the name
// and directory of the one at gintPackIndex (Modify). Modal, created anew for
// each use; a save makes the favorite current and closes the dialog.
class frmflashaddPackDll : public QDialog {
    Q_OBJECT
public:
    frmflashaddPackDll(LibraryState& state, MessageBoxes& messages, FolderChooser& folders, Settings& settings,
                       QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* txtPackName = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtPackPath = nullptr;
    QPushButton* cmdPath = nullptr;
    QPushButton* cmdSave = nullptr;
    QPushButton* cmdExit = nullptr;

    // The folder chooser; the empty string when cancelled.
    QString BrowseForFolder(const QString& prompt);

public slots:
    void Form_Load();
    void cmdPath_Click();
    void cmdSave_Click();
    void cmdExit_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    LibraryState& m_state;
    MessageBoxes& m_messages;
    FolderChooser& m_folders;
    Settings& m_settings;
};

// The favorites menu's "增加" and "修改": set the editor's mode (and for "修改"
// the index of the selected line) and run a new editor modally. Return the
// dialog's result (QDialog::Accepted after a save). "修改" without a selected
// line does nothing and returns QDialog::Rejected. The caller reloads its
// favorites list afterwards, whatever the result.
int mnuAdd_Click(QWidget* owner, LibraryState& state, MessageBoxes& messages, FolderChooser& folders,
                 Settings& settings);
int mnuModify_Click(QWidget* owner, int listIndex, LibraryState& state, MessageBoxes& messages,
                    FolderChooser& folders, Settings& settings);

} // namespace zv
