#pragma once
#include "library/core/movierow.h"
#include "zorvane/common/formgeometry.h"
#include "zorvane/platform/ports.h"
#include <QDialog>
#include <QList>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace zv {

class FlashPlayer;
class DirectDownload;
class PackListView;
struct LibraryState;

// The library's main window: the movie list, the preview, the favorites, the
// choice of download method and the commands. Shown modally by the entry
// object over the browser.
class frmZorvaneDLL : public QDialog {
    Q_OBJECT
public:
    frmZorvaneDLL(LibraryState& state, const WindowPorts& ports, QWidget* parent = nullptr);
    ~frmZorvaneDLL() override;

    // Controls, named as the window's design names them.
    QFrame* Frame1 = nullptr;
    QFrame* Picture2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label1 = nullptr;
    QRadioButton* optDlTool[3] = {};
    QTreeWidget* lsvFlashUrl = nullptr;
    QFrame* Frame4 = nullptr;
    QCheckBox* chkPreview = nullptr;
    QFrame* Frame3 = nullptr;
    QFrame* Picture3 = nullptr;
    std::vector<std::unique_ptr<FlashPlayer>> swfPreview; // player k belongs to row k+1
    QFrame* Frame5 = nullptr;
    QLineEdit* Text1 = nullptr;
    QListWidget* lstPack = nullptr;
    QPushButton* cmdDownLoad = nullptr;
    QPushButton* cmdSys = nullptr;
    QPushButton* cmdExit = nullptr;
    QPushButton* cmdDown = nullptr;
    QFrame* sbFlashSTBar = nullptr;
    QLabel* sbPanel1 = nullptr; // status bar panel 1: scan and download messages
    QLabel* sbPanel2 = nullptr; // status bar panel 2: the current favorite's directory
    QProgressBar* pbFlashPB = nullptr;
    QTimer* tmFlash = nullptr;
    QTimer* tmStutsBar = nullptr;
    QMenu* mnuPack = nullptr;
    QAction* mnuAdd = nullptr;
    QAction* mnuModify = nullptr;
    QAction* mnuDelete = nullptr;

    // Form-level variables.
    qint32 mlngFlashCount = 0;
    qint16 mintDlTool = 0;
    qint16 mintActivated = 0;
    bool mblnExitRequested = false; // exit confirmed during a direct download

    // The movie list's rows as the download command and the tests read them.
    QList<MovieRow> movieRows() const;
    void addMovieRow(const QString& name, const QString& url);

public slots:
    // Escape (and any other reject) closes the window like its close box, so
    // the query-unload and the cancel of a running fetch always run.
    void reject() override;
    void Form_Load();
    void Form_Activate();
    void tmFlash_Timer();
    void subFirstComein();
    void cmdDown_Click();
    void subLoadSwfControl();
    void subLoadPackList();
    void optDlTool_Click(int Index);
    void lstPack_Click();
    void cmdDownLoad_Click();
    void tmStutsBar_Timer();
    void cmdExit_Click();
    void cmdSys_Click();
    void lsvFlashUrl_Click();
    void lsvFlashUrl_DblClick();
    void chkPreview_Click();
    void mnuAdd_Click();
    void mnuModify_Click();
    void mnuDelete_Click();

signals:
    // Emitted right before the start-up scan runs (tests watch the order).
    void scanStarting();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void Form_QueryUnload();
    // The close box during a direct download cancels the fetch; the run then
    // ends like an exit, without a message.
    void cancelDownloadOnClose();
    // Runs a dialog of the library modally; its close reactivates this window.
    void runLibraryDialog(const std::function<void()>& run);
    void lstPack_MouseDown(Qt::MouseButton button, const QPoint& globalPos);
    void lsvFlashUrl_KeyUp(int keyCode, int shift);
    PackListView& packView();

    class ScanAdapter;
    class DownloadAdapter;
    class PreviewAdapter;
    PreviewAdapter& previewList();

    LibraryState& m_state;
    WindowPorts m_ports;
    std::unique_ptr<ScanAdapter> m_scanView;
    std::unique_ptr<DownloadAdapter> m_downloadView;
    std::unique_ptr<PackListView> m_packView;
    std::unique_ptr<PreviewAdapter> m_previewList;
    std::unique_ptr<DirectDownload> m_download; // the direct download run, while one is under way
    bool m_closedDuringDownload = false;
};

} // namespace zv
