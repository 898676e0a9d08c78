// The hive written by the library's settings and by the bridge at the same
// moment, from two real processes, many times: nothing is lost.
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Runs faulthive twice at once against one hive file, in the library role and the bridge role, and
// checks what the hive holds afterwards.
class TstHiveRace : public QObject {
    Q_OBJECT
private slots:
    void libraryAndBridgeAtOnce_data();
    void libraryAndBridgeAtOnce();
};

void TstHiveRace::libraryAndBridgeAtOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("withHive"); // the hive exists before the race
    // Each process does 150 iterations per round, and a round is repeated three times below.
    QTest::newRow("fresh hive") << 150 << false;
    QTest::newRow("existing hive") << 150 << true;
}

void TstHiveRace::libraryAndBridgeAtOnce()
{
    QFETCH(int, count);
    QFETCH(bool, withHive);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Both child processes receive this same path, so they contend for one file.
    const QString hivePath = dir.filePath(QStringLiteral("zorvane/HKEY_CURRENT_USER.reg"));
    zv::RegistryHive hive(hivePath);
    // In the "existing hive" row, a value is written before any process starts; the check after
    // each round shows it survives the other writers.
    if (withHive)
        QVERIFY(hive.setString(QStringLiteral("Software\\Before"), QStringLiteral("kept"), QStringLiteral("yes")));

    // Several rounds, so the two processes meet in many interleavings.
    for (int round = 0; round < 3; ++round) {
        // New processes are started each round, so every round begins with its own "go" handshake.
        QProcess library, bridge;
        for (QProcess* p : {&library, &bridge}) {
            // faulthive's stderr messages, such as "went from" or "disappeared", pass through to
            // the test output.
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QStringLiteral(ZV_FAULTHIVE),
                     {p == &library ? QStringLiteral("library") : QStringLiteral("bridge"), hivePath,
                      QString::number(count)});
            // Both processes are running and waiting in fgets before either one is sent "go", so
            // their loops overlap.
            QVERIFY(p->waitForStarted());
        }
        library.write("go\n");
        bridge.write("go\n");
        for (QProcess* p : {&library, &bridge}) {
            // Each process gets up to 120000 ms, that is two minutes.
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            // Exit code 0 means every write held and the bridge's reads never went back. Code 1 is
            // a failed write and code 4 is a value that went back or vanished.
            QCOMPARE(p->exitCode(), 0);
        }

        // Every key of both sides is there, with its value.
        QCOMPARE(hive.subKeys(QStringLiteral("Software\\Faults\\Library")).size(), count);
        QCOMPARE(hive.subKeys(QStringLiteral("Software\\Faults\\Bridge")).size(), count);
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i);
            QCOMPARE(hive.readStringValue(QStringLiteral("Software\\Faults\\Library\\K") + n, QStringLiteral("n")),
                     std::optional<QString>(n));
            QCOMPARE(hive.readStringValue(QStringLiteral("Software\\Faults\\Bridge\\K") + n, QStringLiteral("n")),
                     std::optional<QString>(n));
        }
        zv::RegistrySettings settings(hive);
        // The library's last iteration has i = count - 1, so with 150 the tool is "149" and the
        // path is "/dir149/".
        const QString last = QString::number(count - 1);
        QCOMPARE(settings.getSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool")),
                 last);
        QCOMPARE(settings.getSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderPath")),
                 QStringLiteral("/dir") + last + u'/');
        if (withHive)
            QCOMPARE(hive.readStringValue(QStringLiteral("Software\\Before"), QStringLiteral("kept")),
                     std::optional<QString>(QStringLiteral("yes")));
        // No temporary file is left beside the hive.
        const QStringList left = QDir(QFileInfo(hivePath).path()).entryList(QDir::Files | QDir::Hidden);
        // Only the hive and its lock file may remain; any other name in the directory fails the
        // test and is printed.
        for (const QString& name : left)
            QVERIFY2(name == QLatin1String("HKEY_CURRENT_USER.reg") || name == QLatin1String("HKEY_CURRENT_USER.reg.lock"),
                     qPrintable(name));
        // Both sides' keys are removed, so the next round's counts and values come only from that
        // round's writes.
        QVERIFY(hive.deleteKey(QStringLiteral("Software\\Faults")));
    }
}

QTEST_GUILESS_MAIN(TstHiveRace)
#include "tst_hiverace.moc"
