#include "bridge/frmtrevic.h"
#include "zorvane/common/formgeometry.h"
#include "zorvane/common/paths.h"
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace zv::bridge {

frmTrevic::frmTrevic(const Settings& settings, DdeClient& dde, const QString& programFolder, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_dde(dde), m_programFolder(programFolder)
{
    setWindowTitle(QStringLiteral("trevic"));
    setFixedSize(twips(3195), twips(2175));
    // Controls without behaviour, with their default captions.
    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setGeometry(twips(240), twips(240), twips(1215), twips(255));
    Command1 = new QPushButton(QStringLiteral("Command1"), this);
    Command1->setGeometry(twips(240), twips(1200), twips(1215), twips(495));
    Image1 = new QLabel(this);
    Image1->setGeometry(twips(1680), twips(1200), twips(1215), twips(495));
    Label2 = new QLabel(QStringLiteral("Label2"), this);
    Label2->setGeometry(twips(240), twips(600), twips(1215), twips(255));
    Label3 = new QLabel(QStringLiteral("Label3"), this);
    Label3->setGeometry(twips(1680), twips(600), twips(1215), twips(255));
}

QString frmTrevic::handoffPath() const
{
    return folderFile(dataFolder(m_programFolder), QStringLiteral("tmptool.txt"));
}

void frmTrevic::Form_Load()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenWidth = screen ? screen->geometry().right() + 1 : 0;
    // 100 twips in whole pixels, rounded down: the window starts past the edge.
    move(screenWidth + 100 / 15, y());
}

void frmTrevic::Form_Activate()
{
    if (m_ran)
        return;
    m_ran = true;
    m_result = runBridge(handoffPath(), m_settings, m_dde);
    close();
}

void frmTrevic::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Headless, or with a window manager that never activates a window it
    // cannot see, activation may not come: run from the event loop then.
    QTimer::singleShot(0, this, &frmTrevic::Form_Activate);
}

void frmTrevic::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QTimer::singleShot(0, this, &frmTrevic::Form_Activate);
}

} // namespace zv::bridge
