#pragma once
#include "bridge/bridgerun.h"
#include <QWidget>

class QLabel;
class QPushButton;

namespace zv {
class Settings;
class DdeClient;
} // namespace zv

namespace zv::bridge {

// The bridge's only window. It lies off screen and does all its work when it
// is first activated, then closes; the program ends with it.
class frmTrevic : public QWidget {
    Q_OBJECT
public:
    frmTrevic(const Settings& settings, DdeClient& dde, const QString& programFolder, QWidget* parent = nullptr);

    // Places the window just beyond the right edge of the screen.
    void Form_Load();
    // Hands the records over, then closes the window.
    void Form_Activate();

    bool hasRun() const { return m_ran; }
    BridgeResult result() const { return m_result; }
    QString handoffPath() const;

    QLabel* Label1 = nullptr; // the DDE link destination
    QPushButton* Command1 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    const Settings& m_settings;
    DdeClient& m_dde;
    QString m_programFolder;
    bool m_ran = false;
    BridgeResult m_result;
};

} // namespace zv::bridge
