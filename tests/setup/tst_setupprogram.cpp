// The setup program as a person runs it: a copy of the real binary in a
// folder of its own, started as a child process with a private hive.
#include "support/testmain.h"
#include "platform/desktop/dbusdesktop.h"
#include "platform/registry/registryhive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {

const QString kKey = QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash");
const QString kTitle = QStringLiteral("Zorvane 1.9 系统信息");

// The titles of the windows the process shows on the desktop.
QStringList windowTitlesOf(qint64 pid)
{
    QStringList titles;
    for (const TopLevelWindow& window : DbusDesktop().windowsInZOrder()) {
        if (window.taskId == pid)
            titles.append(window.title);
    }
    return titles;
}

} // namespace

class TstSetupProgram : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void writesEntryForItsOwnFolder();
    void overwritesDifferentValue();
    void staysOpenWhenHiveCannotBeWritten();

private:
    // Copies the program into folder and starts it there.
    void start(const QString& folder);
    QString hivePath() const { return m_dir->filePath(QStringLiteral("config/zorvane/HKEY_CURRENT_USER.reg")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
};

void TstSetupProgram::initTestCase()
{
    // The desktop the program shows its window on: the session bus (ctest
    // runs under dbus-run-session).
    QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no D-Bus session bus");
}

void TstSetupProgram::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("config"))));
    QCOMPARE(RegistryHive::defaultHivePath(), hivePath());
}

void TstSetupProgram::cleanup()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

void TstSetupProgram::start(const QString& folder)
{
    QVERIFY(QDir().mkpath(folder));
    const QString program = QDir(folder).filePath(QStringLiteral("zorvane"));
    QVERIFY(QFile::copy(QString::fromUtf8(ZV_SETUP_PROGRAM), program));
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(m_dir->path()); // not the program's folder
    m_process->setProcessChannelMode(QProcess::ForwardedChannels);
    m_process->start(program, QStringList());
    QVERIFY2(m_process->waitForStarted(10000), qPrintable(m_process->errorString()));
}

void TstSetupProgram::writesEntryForItsOwnFolder()
{
    const QString folder = m_dir->filePath(QStringLiteral("安装 目录/Zorvane"));
    start(folder);
    if (QTest::currentTestFailed())
        return;
    const QString page = folder + QStringLiteral("/zorvane.htm");
    QTRY_COMPARE_WITH_TIMEOUT(RegistryHive().readString(kKey, QString()), std::optional<QString>(page), 20000);
    // The window opens, findable on the desktop by its title, and stays open.
    QTRY_COMPARE_WITH_TIMEOUT(windowTitlesOf(m_process->processId()), QStringList{kTitle}, 20000);
    QCOMPARE(m_process->state(), QProcess::Running);
}

void TstSetupProgram::overwritesDifferentValue()
{
    QVERIFY(RegistryHive().setString(kKey, QString(), QStringLiteral("/where/it/was/zorvane.htm")));
    const QString folder = m_dir->filePath(QStringLiteral("moved"));
    start(folder);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(RegistryHive().readString(kKey, QString()),
                              std::optional<QString>(folder + QStringLiteral("/zorvane.htm")), 20000);
    QCOMPARE(RegistryHive().subKeys(QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt")).size(), 1);
}

void TstSetupProgram::staysOpenWhenHiveCannotBeWritten()
{
    QVERIFY(QDir().mkpath(hivePath())); // a folder where the hive file should be
    start(m_dir->filePath(QStringLiteral("app")));
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(windowTitlesOf(m_process->processId()), QStringList{kTitle}, 20000);
    QCOMPARE(m_process->state(), QProcess::Running);
    QVERIFY(QFileInfo(hivePath()).isDir());
}

ZV_TEST_MAIN_PRIVATE_BUS(TstSetupProgram)
#include "tst_setupprogram.moc"
