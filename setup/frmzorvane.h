#pragma once
#include <QString>
#include <QWidget>

class QFrame;
class QGroupBox;
class QPlainTextEdit;

namespace zv {

class Registry;

// The setup window: writes the browser's context-menu entry when it loads and
// shows the help text. Fixed size, centred, no minimise or maximise button.
class frmZorvane : public QWidget {
    Q_OBJECT

public:
    // programFolder: the folder holding the running program; the menu entry
    // points at zorvane.htm in it. The registry is not owned.
    frmZorvane(Registry& registry, QString programFolder, QWidget* parent = nullptr);

    QFrame* fraHead = nullptr;
    QGroupBox* Frame1 = nullptr;
    QPlainTextEdit* txtHelp = nullptr;

    // The context-menu entry the window writes.
    static QString menuExtKeyPath();
    // The page the entry runs: zorvane.htm in the folder.
    static QString pagePath(const QString& programFolder);

public slots:
    void Form_Load();
    void Form_Resize();
    void txtHelp_Change();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Registry& m_registry;
    QString m_programFolder;
};

} // namespace zv
