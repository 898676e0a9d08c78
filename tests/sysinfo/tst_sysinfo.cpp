/*
 * Tests the system-information command against the session-bus desktop. It covers finding a window
 * by title among those the desktop lists, building the setup program's path, and
 * runSystemInformation. That call must start the setup program once and bring its window forward
 * on a second call. initTestCase publishes the desktop before the DbusDesktop client is made, and
 * every test shares that pair. Widgets and started process ids are kept in members so that cleanup
 * removes them after each test.
 */
#include "support/testmain.h"
#include "platform/desktop/dbusdesktop.h"
#include "platform/desktop/desktoppublisher.h"
#include "library/sysinfo/findwindow.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>
#include <csignal>

using namespace zv;

// The system-information command over the real desktop stand-in: windows
// published on the session bus, the setup program started as a process.
class TstSysInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void findWindowByTitle_data();
    void findWindowByTitle();
    void setupProgramPath_data();
    void setupProgramPath();
    void firstClickStartsTheSetupProgramSecondActivatesIt();
    void missingSetupProgramDoesNothing();

private:
    QList<TopLevelWindow> setupWindows() const;

    std::unique_ptr<DesktopPublisher> m_publisher;
    std::unique_ptr<DbusDesktop> m_desktop;
    // Widgets shown by a test. cleanup deletes them so that the next test starts from an empty
    // desktop.
    QList<QWidget*> m_windows;
    // Process ids of setup programs started by a test. cleanup sends each one SIGTERM and does not
    // wait for it to exit.
    QList<qint64> m_started;
};

void TstSysInfo::initTestCase()
{
    m_publisher = std::make_unique<DesktopPublisher>();
    // Without a published desktop the client has nothing to query, so the whole case stops here.
    QVERIFY(m_publisher->isPublished());
    m_desktop = std::make_unique<DbusDesktop>();
}

void TstSysInfo::cleanup()
{
    qDeleteAll(m_windows);
    m_windows.clear();
    for (qint64 pid : m_started)
        ::kill(pid_t(pid), SIGTERM);
    m_started.clear();
}

// The desktop's windows in z order, filtered to those whose title contains kSetupWindowTitle.
QList<TopLevelWindow> TstSysInfo::setupWindows() const
{
    QList<TopLevelWindow> found;
    for (const TopLevelWindow& window : m_desktop->windowsInZOrder()) {
        if (window.title.contains(kSetupWindowTitle))
            found.append(window);
    }
    return found;
}

// The rows show a case-sensitive prefix match that ignores surrounding spaces. Longer titles or
// padded titles match. A shorter prefix, a different case or text in front do not.
void TstSysInfo::findWindowByTitle_data()
{
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("found");

    QTest::newRow("exact") << QStringList{QStringLiteral("Zorvane 1.9 系统信息")} << true;
    QTest::newRow("longer") << QStringList{QStringLiteral("Zorvane 1.9 系统信息 - 帮助")} << true;
    QTest::newRow("spaces around") << QStringList{QStringLiteral("   Zorvane 1.9 系统信息  ")} << true;
    QTest::newRow("among others") << QStringList{QStringLiteral("Other"), QStringLiteral("Zorvane 1.9 系统信息")}
                                  << true;
    QTest::newRow("shorter prefix") << QStringList{QStringLiteral("Zorvane 1.9 系统")} << false;
    QTest::newRow("other case") << QStringList{QStringLiteral("zorvane 1.9 系统信息")} << false;
    QTest::newRow("text before it") << QStringList{QStringLiteral("About Zorvane 1.9 系统信息")} << false;
    QTest::newRow("no windows") << QStringList{} << false;
}

void TstSysInfo::findWindowByTitle()
{
    QFETCH(QStringList, titles);
    QFETCH(bool, found);
    for (const QString& title : titles) {
        auto* window = new QWidget;
        window->setWindowTitle(title);
        window->show();
        m_windows.append(window);
    }
    // Showing a widget is asynchronous, so this waits until the desktop lists every new one. With
    // no titles it passes at once.
    QTRY_COMPARE(m_desktop->windowsInZOrder().size(), titles.size());
    QCOMPARE(funFindWindowByTitle(*m_desktop, kSetupWindowTitle, m_desktop->foregroundWindow()), found);
}

void TstSysInfo::setupProgramPath_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    // The folder is joined with the program name without doubling the slash at the root.
    QTest::newRow("folder") << "/opt/zorvane" << "/opt/zorvane/zorvane";
    QTest::newRow("root") << "/" << "/zorvane";
}

void TstSysInfo::setupProgramPath()
{
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(zv::setupProgramPath(folder), path);
}

void TstSysInfo::firstClickStartsTheSetupProgramSecondActivatesIt()
{
    // The library's folder: a copy of the setup program beside a private hive.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString built = QDir(qEnvironmentVariable("ZV_BIN_DIR")).filePath(QStringLiteral("zorvane"));
    QVERIFY2(QFile::exists(built), qPrintable(built));
    QVERIFY(QFile::copy(built, folder.filePath(QStringLiteral("zorvane"))));
    // Copies the built program and makes it readable, writable and executable by its owner only.
    QVERIFY(QFile::setPermissions(folder.filePath(QStringLiteral("zorvane")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The started program's settings go under the temporary folder.
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());

    QVERIFY(setupWindows().isEmpty());
    runSystemInformation(*m_desktop, folder.path());
    // Allows up to twenty seconds for the program to start and show its window.
    QTRY_COMPARE_WITH_TIMEOUT(setupWindows().size(), 1, 20000);
    const TopLevelWindow first = setupWindows().first();
    // taskId is kept as a process id so that cleanup can terminate the program.
    m_started.append(first.taskId);

    // Something else comes to the front; the second click brings the setup
    // window back without starting another copy.
    auto* other = new QWidget;
    other->setWindowTitle(QStringLiteral("Other"));
    other->show();
    m_windows.append(other);
    // Activating another window first means a second call that merely did nothing would not pass
    // the check on the foreground.
    QVERIFY(m_publisher->activate(m_publisher->handleFor(other)));
    QTRY_COMPARE(m_desktop->foregroundWindow(), m_publisher->handleFor(other));

    runSystemInformation(*m_desktop, folder.path());
    QTRY_COMPARE(m_desktop->foregroundWindow(), first.handle);
    QTest::qWait(1000); // a second copy would have shown its window by now
    QCOMPARE(setupWindows().size(), 1);
    QCOMPARE(setupWindows().first().taskId, first.taskId);
}

void TstSysInfo::missingSetupProgramDoesNothing()
{
    QTemporaryDir folder;
    // With no program in the folder the call must start nothing. 300 ms gives a wrongly started
    // window time to appear.
    const int before = m_desktop->windowsInZOrder().size();
    runSystemInformation(*m_desktop, folder.path());
    QTest::qWait(300);
    QCOMPARE(m_desktop->windowsInZOrder().size(), before);
}

ZV_TEST_MAIN_PRIVATE_BUS(TstSysInfo)
#include "tst_sysinfo.moc"
