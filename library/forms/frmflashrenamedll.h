#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zv {

struct LibraryState;

// The rename dialog: takes the current name in gstrNewName and hands the
// result back there ("确定": the text as typed; "取消": empty; the close box:
// unchanged). It validates nothing; the caller interprets the result.
class frmflashRenameDll : public QDialog {
    Q_OBJECT
public:
    explicit frmflashRenameDll(LibraryState& state, QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QLineEdit* txtFlashName = nullptr;
    QPushButton* cmdOk = nullptr;
    QPushButton* cmdExit = nullptr;

public slots:
    void Form_Load();
    void cmdOk_Click();
    void cmdExit_Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    LibraryState& m_state;
};

} // namespace zv
