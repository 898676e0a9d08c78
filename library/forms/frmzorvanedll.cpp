#include "library/forms/frmzorvanedll.h"
#include "library/forms/frmzorvanedll_adapters.h"
#include "library/favorites/packlist.h"
#include "library/preview/flashpreview.h"
#include "library/core/mflashdefdll.h"
#include "zorvane/common/settingkeys.h"
#include "zorvane/platform/flashplayer.h"
#include "zorvane/platform/settings.h"
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

namespace zv {

namespace {

void place(QWidget* widget, int left, int top, int width, int height)
{
    widget->setGeometry(twips(left), twips(top), twips(width), twips(height));
}

QFrame* captionlessFrame(QWidget* parent, int left, int top, int width, int height)
{
    auto* frame = new QFrame(parent);
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    place(frame, left, top, width, height);
    return frame;
}

// The stored download tool: "0", "1" or "2"; anything else (empty, text, out
// of range, too large for 16 bits) is direct download, like the default.
qint16 toolFromSetting(const QString& stored)
{
    bool ok = false;
    const int value = stored.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 2)
        return 2;
    return static_cast<qint16>(value);
}

} // namespace

frmZorvaneDLL::frmZorvaneDLL(LibraryState& state, const WindowPorts& ports, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , m_state(state)
    , m_ports(ports)
{
    setObjectName(QStringLiteral("frmZorvaneDLL"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    buildControls();
    Form_Load();
}

frmZorvaneDLL::~frmZorvaneDLL()
{
    cancelDownloadOnClose();
    // Players hold web views parented to this window: let them go first.
    swfPreview.clear();
}

void frmZorvaneDLL::buildControls()
{
    setWindowTitle(QStringLiteral("Zorvane 1.9"));
    setFixedSize(twips(8160), twips(5370));
    setModal(true);

    // Top banner.
    Frame1 = captionlessFrame(this, 0, -90, 8115, 825);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Picture2 = new QFrame(Frame1);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    place(Picture2, 30, 90, 8085, 720);
    Picture2->setAutoFillBackground(true);

    Label3 = new QLabel(QStringLiteral("Zorvane"), Picture2);
    Label3->setObjectName(QStringLiteral("Label3"));
    QFont banner(QStringLiteral("Arial Black"));
    banner.setStyleHint(QFont::SansSerif);
    banner.setWeight(QFont::Black);
    banner.setPixelSize(20);
    Label3->setFont(banner);
    place(Label3, 120, 30, 1785, 405);

    Label4 = new QLabel(QStringLiteral("Flash轻松收藏"), Picture2);
    Label4->setObjectName(QStringLiteral("Label4"));
    place(Label4, 540, 390, 1365, 210);

    Label1 = new QLabel(QStringLiteral("下载方式"), Picture2);
    Label1->setObjectName(QStringLiteral("Label1"));
    place(Label1, 2670, 300, 720, 180);

    const QString toolCaptions[3] = {QStringLiteral("网络蚂蚁下载"), QStringLiteral("网际快车下载"),
                                     QStringLiteral("直接下载")};
    const QString toolTips[3] = {QStringLiteral("使用网络蚂蚁下载请先打开网络蚂蚁"),
                                 QStringLiteral("使用网际快车下载请先打开网际快车"), QString()};
    const int toolLeft[3] = {3570, 5085, 6600};
    const int toolWidth[3] = {1395, 1395, 1035};
    for (int i = 0; i < 3; ++i) {
        optDlTool[i] = new QRadioButton(toolCaptions[i], Picture2);
        optDlTool[i]->setObjectName(QStringLiteral("optDlTool_%1").arg(i));
        optDlTool[i]->setToolTip(toolTips[i]);
        place(optDlTool[i], toolLeft[i], 300, toolWidth[i], 180);
    }
    optDlTool[0]->setChecked(true); // selected at design; Form_Load selects the stored one
    for (int i = 0; i < 3; ++i) {
        connect(optDlTool[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                optDlTool_Click(i);
        });
    }

    // Movie list: report view, a check box on each row.
    lsvFlashUrl = new QTreeWidget(this);
    lsvFlashUrl->setObjectName(QStringLiteral("lsvFlashUrl"));
    place(lsvFlashUrl, 0, 750, 8145, 2100);
    lsvFlashUrl->setRootIsDecorated(false);
    lsvFlashUrl->setUniformRowHeights(true);
    lsvFlashUrl->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lsvFlashUrl->setHeaderLabels({QStringLiteral("名称"), QStringLiteral("地址")});
    lsvFlashUrl->setColumnWidth(0, twips(2920));
    lsvFlashUrl->setColumnWidth(1, twips(5150));
    lsvFlashUrl->installEventFilter(this);
    lsvFlashUrl->viewport()->installEventFilter(this);

    Frame4 = captionlessFrame(this, 0, 2850, 8175, 30);
    Frame4->setObjectName(QStringLiteral("Frame4"));

    chkPreview = new QCheckBox(QStringLiteral("Flash预览"), this);
    chkPreview->setObjectName(QStringLiteral("chkPreview"));
    place(chkPreview, 150, 2910, 1125, 225);
    chkPreview->setChecked(true);
    connect(chkPreview, &QCheckBox::toggled, this, [this] { chkPreview_Click(); });

    // Preview area; player 0 sits at the top-left corner of Picture3.
    Frame3 = captionlessFrame(this, 30, 3060, 3015, 1965);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    // The check box's lower edge lies over the frame's top edge: it stays on
    // top, so its caption shows whole and clicks there reach it.
    chkPreview->raise();
    Picture3 = new QFrame(Frame3);
    Picture3->setObjectName(QStringLiteral("Picture3"));
    place(Picture3, 30, 120, 2955, 1815);
    Picture3->setBackgroundRole(QPalette::Base);
    Picture3->setAutoFillBackground(true);
    if (m_ports.players) {
        auto player = m_ports.players->create(Picture3);
        player->setLeft(0);
        player->setTop(0);
        player->setWidth(twips(2925));
        player->setHeight(twips(1785));
        player->setVisible(true);
        swfPreview.push_back(std::move(player));
        // Before the first show: the first movie then needs no engine start,
        // and the window's surface is made for the engine from the outset.
        m_ports.players->prepare(Picture3);
    }

    // Favorites area; the caption box is drawn over the frame's top edge.
    Frame5 = captionlessFrame(this, 3150, 3060, 2535, 1965);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    lstPack = new QListWidget(Frame5);
    lstPack->setObjectName(QStringLiteral("lstPack"));
    place(lstPack, 30, 120, 2460, 1830);
    lstPack->setToolTip(QStringLiteral("按右键管理收藏夹"));
    lstPack->setSelectionMode(QAbstractItemView::SingleSelection);
    lstPack->viewport()->installEventFilter(this);
    connect(lstPack, &QListWidget::currentRowChanged, this, [this] { lstPack_Click(); });
    // A click on the line that is current already moves nothing, yet it is a
    // click: the list makes its first line current, unselected, when it gets
    // the focus from the keyboard or a closing dialog, and clicking that line
    // must still choose the favorite.
    connect(lstPack, &QListWidget::itemClicked, this, [this] { lstPack_Click(); });

    Text1 = new QLineEdit(QStringLiteral("收藏夹"), this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setFrame(false);
    Text1->setFocusPolicy(Qt::NoFocus);
    Text1->setBackgroundRole(QPalette::Button);
    Text1->setAutoFillBackground(true);
    place(Text1, 3270, 2940, 570, 210);

    // Command buttons.
    cmdDownLoad = new QPushButton(QStringLiteral("下载"), this);
    cmdDownLoad->setObjectName(QStringLiteral("cmdDownLoad"));
    place(cmdDownLoad, 6600, 3390, 950, 315);
    cmdDownLoad->setEnabled(false);
    cmdDownLoad->setAutoDefault(false);
    connect(cmdDownLoad, &QPushButton::clicked, this, &frmZorvaneDLL::cmdDownLoad_Click);

    cmdSys = new QPushButton(QStringLiteral("系统信息"), this);
    cmdSys->setObjectName(QStringLiteral("cmdSys"));
    place(cmdSys, 6600, 3915, 950, 315);
    cmdSys->setAutoDefault(false);
    connect(cmdSys, &QPushButton::clicked, this, &frmZorvaneDLL::cmdSys_Click);

    cmdExit = new QPushButton(QStringLiteral("退出"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    place(cmdExit, 6600, 4440, 950, 315);
    cmdExit->setAutoDefault(false);
    connect(cmdExit, &QPushButton::clicked, this, &frmZorvaneDLL::cmdExit_Click);

    cmdDown = new QPushButton(QStringLiteral("Download"), this);
    cmdDown->setObjectName(QStringLiteral("cmdDown"));
    place(cmdDown, 3000, 2730, 405, 350);
    cmdDown->setVisible(false);
    connect(cmdDown, &QPushButton::clicked, this, &frmZorvaneDLL::cmdDown_Click);

    // Status bar with two panels, and the scan's progress bar over panel 1.
    sbFlashSTBar = new QFrame(this);
    sbFlashSTBar->setObjectName(QStringLiteral("sbFlashSTBar"));
    place(sbFlashSTBar, 0, 5070, 8160, 300);
    sbPanel1 = new QLabel(sbFlashSTBar);
    sbPanel1->setObjectName(QStringLiteral("sbPanel1"));
    sbPanel1->setFrameShape(QFrame::Panel);
    sbPanel1->setFrameShadow(QFrame::Sunken);
    sbPanel1->setGeometry(0, 0, twips(3080), twips(300));
    sbPanel2 = new QLabel(sbFlashSTBar);
    sbPanel2->setObjectName(QStringLiteral("sbPanel2"));
    sbPanel2->setFrameShape(QFrame::Panel);
    sbPanel2->setFrameShadow(QFrame::Sunken);
    sbPanel2->setGeometry(twips(3080), 0, twips(8160) - twips(3080), twips(300));

    pbFlashPB = new QProgressBar(this);
    pbFlashPB->setObjectName(QStringLiteral("pbFlashPB"));
    place(pbFlashPB, 120, 5145, 2835, 150);
    pbFlashPB->setRange(0, 100);
    pbFlashPB->setTextVisible(false);
    pbFlashPB->setVisible(false);

    tmFlash = new QTimer(this);
    tmFlash->setObjectName(QStringLiteral("tmFlash"));
    tmFlash->setInterval(100);
    connect(tmFlash, &QTimer::timeout, this, &frmZorvaneDLL::tmFlash_Timer);
    tmStutsBar = new QTimer(this);
    tmStutsBar->setObjectName(QStringLiteral("tmStutsBar"));
    tmStutsBar->setInterval(500);
    connect(tmStutsBar, &QTimer::timeout, this, &frmZorvaneDLL::tmStutsBar_Timer);

    // The favorites pop-up menu.
    mnuPack = new QMenu(QStringLiteral("收藏夹"), this);
    mnuPack->setObjectName(QStringLiteral("mnuPack"));
    mnuAdd = mnuPack->addAction(QStringLiteral("增加"));
    mnuAdd->setObjectName(QStringLiteral("mnuAdd"));
    mnuModify = mnuPack->addAction(QStringLiteral("修改"));
    mnuModify->setObjectName(QStringLiteral("mnuModify"));
    mnuDelete = mnuPack->addAction(QStringLiteral("删除"));
    mnuDelete->setObjectName(QStringLiteral("mnuDelete"));
    connect(mnuAdd, &QAction::triggered, this, &frmZorvaneDLL::mnuAdd_Click);
    connect(mnuModify, &QAction::triggered, this, &frmZorvaneDLL::mnuModify_Click);
    connect(mnuDelete, &QAction::triggered, this, &frmZorvaneDLL::mnuDelete_Click);

    connect(lsvFlashUrl, &QTreeWidget::itemDoubleClicked, this, [this] { lsvFlashUrl_DblClick(); });
}

void frmZorvaneDLL::Form_Load()
{
    mintActivated = 0;
    m_state.gblnWindowOpen = true;
    m_state.gstrPackName = m_ports.settings.getSetting(kSettingApp, kSettingSection, kSettingPackName, QString());
    mintDlTool = toolFromSetting(
        m_ports.settings.getSetting(kSettingApp, kSettingSection, kSettingTool, QStringLiteral("2")));
    // An ordinary selection: when it changes the selection, the button's
    // click handler writes the value back.
    optDlTool[mintDlTool]->setChecked(true);
}

void frmZorvaneDLL::Form_Activate()
{
    subLoadPackList();
    if (mintActivated == 0)
        tmFlash->start();
    mintActivated = 1;
}

void frmZorvaneDLL::tmFlash_Timer()
{
    tmFlash->stop();
    subFirstComein();
    subLoadSwfControl();
}

void frmZorvaneDLL::subFirstComein()
{
    try {
        cmdDownLoad->setEnabled(true);
        emit scanStarting();
        cmdDown_Click();
    } catch (...) {
        // The start-up step ends silently; the window shows what was found.
    }
}

void frmZorvaneDLL::optDlTool_Click(int Index)
{
    mintDlTool = static_cast<qint16>(Index);
    m_ports.settings.saveSetting(kSettingApp, kSettingSection, kSettingTool, QString::number(Index));
}

void frmZorvaneDLL::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (mintActivated == 0) {
        if (const QScreen* screen = this->screen())
            move(centredFramePosition(frameGeometry().size(), screen->availableGeometry()));
        // The first activation runs once the window is on screen.
        QTimer::singleShot(0, this, [this] {
            if (mintActivated == 0)
                Form_Activate();
        });
    }
}

void frmZorvaneDLL::Form_QueryUnload()
{
    m_state.gblnWindowOpen = false;
}

void frmZorvaneDLL::reject()
{
    close();
}

void frmZorvaneDLL::closeEvent(QCloseEvent* event)
{
    Form_QueryUnload();
    cancelDownloadOnClose();
    event->accept();
    // Hides the window and ends its modal loop. QDialog::closeEvent would
    // call reject(), which comes back here.
    if (isVisible())
        QDialog::done(QDialog::Rejected);
}

bool frmZorvaneDLL::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lstPack->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            lstPack_MouseDown(mouse->button(), mouse->globalPosition().toPoint());
            return true; // the right button does not change the selection
        }
    }
    if (watched == lsvFlashUrl->viewport() && event->type() == QEvent::MouseButtonRelease)
        lsvFlashUrl_Click();
    if (watched == lsvFlashUrl && event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!key->isAutoRepeat())
            lsvFlashUrl_KeyUp(key->key(), int(key->modifiers()));
    }
    return QDialog::eventFilter(watched, event);
}

QList<MovieRow> frmZorvaneDLL::movieRows() const
{
    QList<MovieRow> rows;
    for (int i = 0; i < lsvFlashUrl->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lsvFlashUrl->topLevelItem(i);
        rows.append(MovieRow{item->text(0), item->data(0, Qt::UserRole).toString(),
                             item->checkState(0) == Qt::Checked});
    }
    return rows;
}

void frmZorvaneDLL::addMovieRow(const QString& name, const QString& url)
{
    auto* item = new QTreeWidgetItem(lsvFlashUrl, {name, url});
    item->setData(0, Qt::UserRole, url); // the tag
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
}

void frmZorvaneDLL::runLibraryDialog(const std::function<void()>& run)
{
    run();
    // Closing a dialog of the library makes this window active again.
    if (isVisible())
        Form_Activate();
}

} // namespace zv
