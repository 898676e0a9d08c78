// Where a system-wide install keeps its files: the library writes the
// favorites store and the hand-off file, the real trevic copied into the
// same program folder finds the hand-off file and hands it over. The program
// folder is writable (a per-user install: everything beside the programs) or
// read-only (a system-wide one: everything in the user's data folder).
#include "support/e2esupport.h"
#include "library/core/mflashdefdll.h"
#include "platform/dde/ddeserver.h"
#include "support/testmain.h"
#include "library/favorites/packstore.h"
#include "library/handoff/handoff.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "zorvane/common/codepage.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zv;

namespace {

// Path of the trevic built with the tests. Each row copies it into its own program folder, because
// the copy looks for the hand-off file in whichever folder it sits in.
QString builtTrevic()
{
    return zv::e2e::binDir() + QStringLiteral("/trevic");
}

// Read and search rights for everyone and no write bit, so nothing can be created in the folder.
// The scope guard below adds WriteOwner back so QTemporaryDir can still remove the folder's
// contents.
const QFile::Permissions readOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther;

// Starts the program with no arguments and allows 10 s for it to start. It then polls every 10 ms
// for up to 30 s, running the event loop so the DdeServer in this process can reply. It returns
// false on a timeout and true only for a normal exit; the exit code itself is not checked.
bool runToEnd(const QString& program)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, {});
    if (!process.waitForStarted(10000))
        return false;
    const QDeadlineTimer deadline(30000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10); // the manager here answers meanwhile
    if (process.state() != QProcess::NotRunning) {
        // On timeout the process is killed and then waited for, so it does not outlive the test.
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit;
}

} // namespace

class TstDataFolder : public QObject {
    Q_OBJECT
private slots:
    // XDG_CONFIG_HOME points into m_config so the registry hive is private to this test and is
    // inherited by trevic. The stored tool "0" is the value that tst_trevic's rows map to the
    // NETANTS service, which the test body serves.
    void initTestCase()
    {
        QVERIFY(QFile::exists(builtTrevic()));
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // Fixes UTF-8 both for this process's codepage and, through LC_ALL, for the child trevic,
        // so the non-ASCII favorites name does not depend on the machine's locale.
        codepage::setSystemCharset("UTF-8");
        qputenv("LC_ALL", "C.UTF-8");
        RegistryHive hive;
        RegistrySettings settings(hive);
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                     QStringLiteral("RuridAderTool"), QStringLiteral("0")));
    }

    void libraryAndBridgeAgree_data()
    {
        QTest::addColumn<bool>("programFolderWritable");
        QTest::newRow("per-user install") << true;
        QTest::newRow("system-wide install") << false;
    }

    // Per row: root/lib/zorvane is the program folder holding a trevic copy, and root/home/share
    // is the user data folder. The expected data folder is the program folder when it is writable,
    // otherwise userData + "/zorvane".
    void libraryAndBridgeAgree()
    {
        QFETCH(bool, programFolderWritable);
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("lib/zorvane"));
        const QString userData = root.filePath(QStringLiteral("home/share"));
        QVERIFY(QDir().mkpath(program));
        QVERIFY(QFile::copy(builtTrevic(), program + QStringLiteral("/trevic")));
        // Permissions are dropped only after the copy, since copying into a read-only folder would
        // fail.
        if (!programFolderWritable)
            QVERIFY(QFile::setPermissions(program, readOnlyFolder));
        // The guard runs on every exit, including a failed QVERIFY, so the temporary tree can
        // always be deleted.
        auto restore = qScopeGuard([&] {
            QFile::setPermissions(program, readOnlyFolder | QFile::WriteOwner);
        });
        // Set before LibraryState is built, because the read-only row expects the data folder
        // under this path.
        qputenv("XDG_DATA_HOME", QFile::encodeName(userData));
        const QString expected = programFolderWritable ? program : userData + QStringLiteral("/zorvane");

        // The library's side.
        const LibraryState state(program);
        QCOMPARE(state.dataFolder, expected);
        QVERIFY(writePackStore(state.dataFolder, {{QStringLiteral("动画"), root.filePath(QStringLiteral("saved"))}}));
        QCOMPARE(packStoreFile(state.dataFolder), expected + QStringLiteral("/Path.txt"));
        QVERIFY(QFile::exists(expected + QStringLiteral("/Path.txt")));
        const QString handoff = handoffFilePath(state.dataFolder);
        QCOMPARE(handoff, expected + QStringLiteral("/tmptool.txt"));
        const QList<DownloadItem> items = {{QStringLiteral("one.swf"), QStringLiteral("http://127.0.0.1/one.swf")},
                                           {QStringLiteral("two.swf"), QStringLiteral("http://127.0.0.1/two.swf")}};
        QVERIFY(writeHandoffFile(handoff, items, QStringLiteral("/saved/"), toolNetAnts));

        // The bridge's side: the program as the library starts it.
        QStringList received;
        // NETANTS with WWW_OPENURL matches the tool "0" stored in initTestCase. The handler
        // returns a value rather than std::nullopt, so every request is answered as a success.
        DdeServer netants(QStringLiteral("NETANTS"), {QStringLiteral("WWW_OPENURL")});
        netants.setHandler([&received](const QString&, const QString& item) -> std::optional<QString> {
            received << item;
            return QString();
        });
        QVERIFY2(netants.start(), qPrintable(netants.errorString()));
        QVERIFY(runToEnd(program + QStringLiteral("/trevic")));
        QCOMPARE(received, (QStringList{QStringLiteral("http://127.0.0.1/one.swf,/saved/one.swf"),
                                        QStringLiteral("http://127.0.0.1/two.swf,/saved/two.swf")}));
        QVERIFY2(!QFile::exists(handoff), "trevic consumed the file the library wrote");
        // Nothing of the user's lands beside a read-only install.
        if (!programFolderWritable)
            QCOMPARE(QDir(program).entryList(QDir::Files), QStringList{QStringLiteral("trevic")});
    }

private:
    // Lives for the whole test case, so the XDG_CONFIG_HOME set from it stays valid for every row.
    QTemporaryDir m_config;
};

ZV_TEST_MAIN_PRIVATE_BUS(TstDataFolder)
#include "tst_datafolder.moc"
