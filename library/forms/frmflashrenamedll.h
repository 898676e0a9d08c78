#pragma once
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zv {

// The rename dialog: starts with the current name and, once closed, gives
// the new one in newName() ("确定": the text as typed; "取消": empty; the close
// box: the current name unchanged). It validates nothing; the caller
// interprets the result.
class frmflashRenameDll : public QDialog {
    Q_OBJECT
public:
    explicit frmflashRenameDll(const QString& currentName, QWidget* parent = nullptr);

    QString newName() const { return m_newName; }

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
    QString m_newName;
};

} // namespace zv
