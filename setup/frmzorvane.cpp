#include "frmzorvane.h"

#include "helptext.h"
#include "regkeyszorvane.h"
#include "platform/objectmodel/userentry.h"
#include "zorvane/common/formgeometry.h"
#include "zorvane/common/paths.h"

#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>

namespace zv {

namespace {

constexpr int kClientWidth = 7785;
constexpr int kClientHeight = 3855; // the help frame needs the top 3765; the rest is margin

} // namespace

frmZorvane::frmZorvane(Registry& registry, QString programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_registry(registry)
    , m_programFolder(std::move(programFolder))
{
    setObjectName(QStringLiteral("frmZorvane"));
    // Fixed single border with a close box only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Zorvane 1.9 系统信息"));
    setFixedSize(twips(kClientWidth), twips(kClientHeight));

    // The head rule: a frame without caption, mostly above and left of the
    // client area, so only its lower border shows as a line across the top.
    fraHead = new QFrame(this);
    fraHead->setObjectName(QStringLiteral("fraHead"));
    fraHead->setFrameShape(QFrame::Box);
    fraHead->setFrameShadow(QFrame::Sunken);
    fraHead->setGeometry(-twips(30), -twips(45), width(), twips(60));

    Frame1 = new QGroupBox(QStringLiteral("帮助"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twips(90), twips(120), twips(7665), twips(3645));

    txtHelp = new QPlainTextEdit(Frame1);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    txtHelp->setGeometry(twips(60), twips(210), twips(7545), twips(3375));
    txtHelp->setReadOnly(true); // select and scroll, not edit
    txtHelp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    txtHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtHelp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtHelp->setPlainText(helpText());
    connect(txtHelp, &QPlainTextEdit::textChanged, this, &frmZorvane::txtHelp_Change);

    // Centred on the screen when shown.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(centredFramePosition(frameGeometry().size(), screen->availableGeometry()));

    Form_Load();
}

QString frmZorvane::menuExtKeyPath()
{
    return menuEntryKeyPath();
}

QString frmZorvane::pagePath(const QString& programFolder)
{
    return folderFile(programFolder, QStringLiteral("zorvane.htm"));
}

void frmZorvane::Form_Load()
{
    // The result is not looked at: the window opens whether or not the entry
    // could be written.
    RegKeysZorvane::funRegWriteString(m_registry, menuExtKeyPath(), QString(), pagePath(m_programFolder));
}

void frmZorvane::Form_Resize()
{
    fraHead->resize(frameGeometry().width(), fraHead->height());
}

void frmZorvane::txtHelp_Change()
{
}

void frmZorvane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Form_Resize();
}

void frmZorvane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The frame's outer size is known only once the window is on screen.
    Form_Resize();
}

} // namespace zv
