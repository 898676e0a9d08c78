/*
 * Exercises the setup window frmZorvane against a RegistryHive whose file lives in a fresh
 * temporary config folder for each test. Building the window with a folder must store that
 * folder's zorvane.htm path as the default value of the menu-extension key, replacing any older
 * value. The window must still open when the hive file cannot be written. Layout checks turn twip
 * sizes into pixels by dividing by 15. Help-text checks require CRLF-only breaks, a title with
 * four indented sections, and lines short enough that txtHelp never rewraps them.
 */
#include "setup/frmzorvane.h"
#include "setup/helptext.h"

#include "platform/registry/registryhive.h"

#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {
// The last component is the menu entry's caption, so it must match exactly the one subkey
// writesMenuEntry expects under MenuExt.
const QString kKey = QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash");
}

class TstFrmZorvane : public QObject {
    Q_OBJECT

private slots:
    void init();

    void writesMenuEntry_data();
    void writesMenuEntry();
    void overwritesDifferentValue();
    void opensWhenHiveCannotBeWritten();

    void captionAndBorder();
    void centredOnScreen();
    void controlsAtTheirPositions();
    void headRuleFollowsWindowWidth();
    void helpTextIsReadOnly();

    void helpTextSections();
    void helpTextIsHardWrapped();

private:
    // Recreated by init() before every test function, so each test starts with an empty hive.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstFrmZorvane::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // RegistryHive::defaultHivePath() lies under XDG_CONFIG_HOME, so every hive built afterwards,
    // the window's included, uses this temporary folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
}

void TstFrmZorvane::writesMenuEntry_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("page");

    // Each row expects folder plus "/zorvane.htm"; the root row expects "/zorvane.htm", so the
    // join must not double the slash.
    QTest::newRow("folder") << QStringLiteral("/opt/tools/z") << QStringLiteral("/opt/tools/z/zorvane.htm");
    QTest::newRow("root folder") << QStringLiteral("/") << QStringLiteral("/zorvane.htm");
    QTest::newRow("Chinese folder") << QStringLiteral("/home/用户/Zorvane") << QStringLiteral("/home/用户/Zorvane/zorvane.htm");
    QTest::newRow("spaces and quotes") << QStringLiteral("/tmp/a \"b\" c") << QStringLiteral("/tmp/a \"b\" c/zorvane.htm");
}

void TstFrmZorvane::writesMenuEntry()
{
    QFETCH(QString, folder);
    QFETCH(QString, page);

    RegistryHive hive;
    frmZorvane window(hive, folder);
    // A second RegistryHive instance reads the value, so the window's write must be visible beyond
    // the hive object it was given.
    QCOMPARE(RegistryHive().readString(kKey, QString()), page);
    // Nothing else is written under the key.
    QCOMPARE(hive.subKeys(kKey), QStringList());
    QCOMPARE(hive.subKeys(QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt")),
             QStringList{QStringLiteral("Zorvane下载Flash")});
}

void TstFrmZorvane::overwritesDifferentValue()
{
    RegistryHive hive;
    // A stale value is seeded first, so the constructor has to replace an existing entry, not just
    // create a missing one.
    QVERIFY(hive.setString(kKey, QString(), QStringLiteral("/old/place/zorvane.htm")));
    {
        // Scoped so the first window is destroyed before the value is checked and the second
        // window is built.
        frmZorvane first(hive, QStringLiteral("/new/place"));
    }
    QCOMPARE(hive.readString(kKey, QString()), QStringLiteral("/new/place/zorvane.htm"));
    // Started again from the same folder: the same single entry.
    frmZorvane second(hive, QStringLiteral("/new/place"));
    QCOMPARE(hive.readString(kKey, QString()), QStringLiteral("/new/place/zorvane.htm"));
    QCOMPARE(hive.subKeys(QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt")).size(), 1);
}

void TstFrmZorvane::opensWhenHiveCannotBeWritten()
{
    // A directory at the hive file's path makes the hive unwritable; the window must still show,
    // and readString then returns an empty optional.
    QVERIFY(QDir().mkpath(RegistryHive::defaultHivePath())); // a folder where the hive file should be
    RegistryHive hive;
    frmZorvane window(hive, QStringLiteral("/opt/z"));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.isVisible());
    QVERIFY(!hive.readString(kKey, QString()));
}

void TstFrmZorvane::captionAndBorder()
{
    RegistryHive hive;
    frmZorvane window(hive, m_dir->path());
    QCOMPARE(window.windowTitle(), QStringLiteral("Zorvane 1.9 系统信息"));
    // Title bar and close button are required, minimize and maximize hints must be absent, and
    // minimumSize equal to maximumSize below makes the size fixed.
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::Window));
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // Fixed size; client area 7785 twips wide.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    // 7785 / 15 = 519 pixels exactly; the height is checked only as a lower bound, 3765 / 15 =
    // 251.
    QCOMPARE(window.width(), 7785 / 15);
    QVERIFY(window.height() >= 3765 / 15);
}

void TstFrmZorvane::centredOnScreen()
{
    RegistryHive hive;
    frmZorvane window(hive, m_dir->path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint screenCentre = window.screen()->availableGeometry().center();
    const QPoint windowCentre = window.frameGeometry().center();
    // Allows 4 pixels, x and y offsets summed, between the frame's centre and the centre of the
    // screen's available area; on failure both points are printed.
    QVERIFY2((screenCentre - windowCentre).manhattanLength() <= 4,
             qPrintable(QStringLiteral("window centre %1,%2; screen centre %3,%4")
                            .arg(windowCentre.x()).arg(windowCentre.y()).arg(screenCentre.x()).arg(screenCentre.y())));
}

void TstFrmZorvane::controlsAtTheirPositions()
{
    RegistryHive hive;
    frmZorvane window(hive, m_dir->path());
    QCOMPARE(window.Frame1->title(), QStringLiteral("帮助"));
    // Integer division gives Frame1 at (6, 8), 511 x 243, and txtHelp inside it at (4, 14), 503 x
    // 225.
    QCOMPARE(window.Frame1->geometry(), QRect(90 / 15, 120 / 15, 7665 / 15, 3645 / 15));
    QCOMPARE(window.txtHelp->parentWidget(), window.Frame1);
    QCOMPARE(window.txtHelp->geometry(), QRect(60 / 15, 210 / 15, 7545 / 15, 3375 / 15));
    QCOMPARE(window.txtHelp->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // fraHead starts at (-2, -3) and is 4 pixels tall, so it begins above and left of the client
    // area.
    QCOMPARE(window.fraHead->x(), -30 / 15);
    QCOMPARE(window.fraHead->y(), -45 / 15);
    QCOMPARE(window.fraHead->height(), 60 / 15);
    QCOMPARE(window.fraHead->frameShape(), QFrame::Box);
}

void TstFrmZorvane::headRuleFollowsWindowWidth()
{
    RegistryHive hive;
    frmZorvane window(hive, m_dir->path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // fraHead must match the frame width, border included, which is never less than the client
    // width; repeating after resizing to 700 and then 300 shows it follows both growth and
    // shrinkage.
    QCOMPARE(window.fraHead->width(), window.frameGeometry().width());
    QVERIFY(window.fraHead->width() >= window.width());

    window.setFixedSize(700, window.height());
    QTRY_COMPARE(window.width(), 700);
    QCOMPARE(window.fraHead->width(), window.frameGeometry().width());
    QVERIFY(window.fraHead->width() >= 700);

    window.setFixedSize(300, window.height());
    QTRY_COMPARE(window.width(), 300);
    QCOMPARE(window.fraHead->width(), window.frameGeometry().width());
}

void TstFrmZorvane::helpTextIsReadOnly()
{
    RegistryHive hive;
    frmZorvane window(hive, m_dir->path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Beyond the read-only flag, typing, Backspace, Return and Ctrl+V must all leave the text
    // unchanged, while selectAll still makes a selection.
    QVERIFY(window.txtHelp->isReadOnly());
    const QString before = window.txtHelp->toPlainText();
    window.txtHelp->setFocus();
    QTest::keyClicks(window.txtHelp, QStringLiteral("typed"));
    QTest::keyClick(window.txtHelp, Qt::Key_Backspace);
    QTest::keyClick(window.txtHelp, Qt::Key_Return);
    QTest::keyClick(window.txtHelp, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(window.txtHelp->toPlainText(), before);
    // Selecting still works.
    window.txtHelp->selectAll();
    QVERIFY(window.txtHelp->textCursor().hasSelection());
}

void TstFrmZorvane::helpTextSections()
{
    const QString text = helpText();
    // Rejects an LF without a CR before it, a CR without an LF after it, and a trailing LF, so
    // splitting on CRLF gives the lines exactly.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("[^\\r]\\n|\\r[^\\n]|\\n$"))));
    const QStringList lines = text.split(QStringLiteral("\r\n"));

    // The title at the margin, then four sections, each after one blank line.
    QCOMPARE(lines.first(), QStringLiteral("如何使用Zorvane"));
    QStringList headings;
    // Each empty line must be followed by a non-empty one, taken as a heading; exactly four blank
    // lines therefore yield the four expected headings in order.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) {
            QVERIFY2(i + 1 < lines.size() && !lines[i + 1].isEmpty(), "one blank line, then a heading");
            headings.append(lines[i + 1]);
        }
    }
    QCOMPARE(headings, (QStringList{QStringLiteral("    运行Zorvane"), QStringLiteral("    收藏夹"),
                                    QStringLiteral("    Flash文件的选择和预览"), QStringLiteral("    Flash文件下载")}));
    QVERIFY(lines[1].isEmpty());

    // Every line but the title indented by exactly four spaces.
    for (int i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        // at(4) being no space rules out indents of five or more; headings are indented like body
        // lines.
        QVERIFY2(lines[i].startsWith(QLatin1String("    ")) && lines[i].at(4) != QLatin1Char(' '), qPrintable(lines[i]));
    }

    // What each section is about.
    const QString all = lines.join(QString());
    QVERIFY(all.contains(QStringLiteral("Zorvane下载Flash")));
    QVERIFY(all.contains(QStringLiteral("iexplore")));
    QVERIFY(all.contains(QStringLiteral("regsvr libzorvanedll.so")));
    QVERIFY(all.contains(QStringLiteral("网络蚂蚁")));
    QVERIFY(all.contains(QStringLiteral("网际快车")));
    QVERIFY(all.contains(QStringLiteral("zorvane-aria2")));
    QVERIFY(!all.contains(QStringLiteral("脱机工作")));

    RegistryHive hive;
    frmZorvane window(hive, m_dir->path());
    // QPlainTextEdit separates paragraphs with \n, so splitting on \n must reproduce the
    // CRLF-split lines, showing the box holds helpText() line for line.
    QCOMPARE(window.txtHelp->toPlainText().split(QLatin1Char('\n')), lines);
}

void TstFrmZorvane::helpTextIsHardWrapped()
{
    RegistryHive hive;
    frmZorvane window(hive, m_dir->path());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QFontMetrics metrics(window.txtHelp->font());
    // The viewport width less the document margin on both sides: the width a line can use before
    // the box wraps it.
    const int room = window.txtHelp->viewport()->width() - 2 * int(window.txtHelp->document()->documentMargin());
    for (const QString& line : helpText().split(QStringLiteral("\r\n"))) {
        QVERIFY2(line.size() <= 40, qPrintable(line));
        // The box never wraps a line again.
        QVERIFY2(metrics.horizontalAdvance(line) <= room, qPrintable(line));
    }
}

QTEST_MAIN(TstFrmZorvane)
#include "tst_frmzorvane.moc"
