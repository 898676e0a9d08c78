/*
 * Runs a fresh copy of trevic against fake download managers on the bus, one scenario per test
 * function. Before each function, init copies the binary into a new temporary folder and stores
 * tool "0" in a private hive. The test may then store another tool, start Manager servers, write
 * tmptool.txt beside the copy and run trevic to its end. Manager records every topic and item
 * asked of it, and it can fail or leave unanswered the nth request. The checks cover which service
 * receives the records, in what order, how long trevic takes, and whether the hand-off file is
 * removed or kept byte for byte.
 */
#include "platform/dde/ddeserver.h"
#include "support/testmain.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "zorvane/common/codepage.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace zv;

namespace {

// ZV_BIN_DIR wins when it is set and non-empty; otherwise the binary is taken from ../bin relative
// to the test executable.
QString builtTrevic()
{
    const QString bin = qEnvironmentVariable("ZV_BIN_DIR");
    return (bin.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : bin)
           + QStringLiteral("/trevic");
}

// A download manager on the bus that notes every request.
struct Manager {
    explicit Manager(const QString& service, QStringList servedTopics = {QStringLiteral("WWW_OPENURL")})
        : server(service, servedTopics)
    {
        // The topic and item are appended before deciding, so the counts are 1-based. failAt = 2
        // fails the second request, hangAt = 1 never answers the first, and the default -1 matches
        // no size. If both name the same request, hanging wins because it is checked first.
        server.setAsyncHandler([this](const QString& topic, const QString& item, DdeServer::Reply reply) {
            topics << topic;
            items << item;
            if (items.size() == hangAt)
                return; // never answers
            if (items.size() == failAt)
                reply(std::nullopt);
            else
                reply(QStringLiteral("ok"));
        });
    }
    DdeServer server;
    QStringList topics;
    QStringList items;
    int failAt = -1;
    int hangAt = -1;
};

// The second URL holds a comma and the third path is non-ASCII. delivers compares items with these
// strings, so any splitting at a comma or mangled character would show up.
const QStringList threeRecords = {
    QStringLiteral("http://127.0.0.1/a/one.swf,/home/u/Flash/Flash_1.swf"),
    QStringLiteral("http://127.0.0.1/b/x,y.swf,/home/u/Flash/Flash_2.swf"),
    QString::fromUtf8("http://127.0.0.1/c/three.swf,/home/u/动画/第三.swf"),
};

QByteArray handoffBytes(const QStringList& records)
{
    QString text;
    for (const QString& r : records)
        text += QLatin1Char('"') + r + QStringLiteral("\"\r\n");
    return codepage::encode(text).value();
}

} // namespace

class TstTrevic : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void delivers_data();
    void delivers();
    void noServer();
    void topicNotServed();
    void serverFailsSecondRequest();
    void serverHangs();
    void noStoredTool_data();
    void noStoredTool();
    void emptyFile();
    void noFile();
    void readOnlyFileDeleted();

private:
    void storeTool(const QString& value);
    void writeHandoff(const QByteArray& bytes);
    // Runs trevic from its folder; returns how long it took, -1 when it did not end.
    qint64 runTrevic();

    QTemporaryDir m_config;
    // Held by pointer so init can replace it; replacing it destroys the previous test's folder
    // together with any hand-off file left behind.
    std::unique_ptr<QTemporaryDir> m_folder;
    QString trevic() const { return m_folder->filePath(QStringLiteral("trevic")); }
    QString handoff() const { return m_folder->filePath(QStringLiteral("tmptool.txt")); }
};

void TstTrevic::initTestCase()
{
    QVERIFY(QFile::exists(builtTrevic()));
    // A hive of our own, which trevic inherits.
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    codepage::setSystemCharset("UTF-8");
    qputenv("LC_ALL", "C.UTF-8");
}

// Runs before every test function and every data row, so each starts with its own folder and with
// tool "0".
void TstTrevic::init()
{
    // trevic looks for tmptool.txt in its own folder: a copy in a fresh one.
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(QFile::copy(builtTrevic(), trevic()));
    storeTool(QStringLiteral("0"));
}

// A null value deletes the whole section and checks that the setting then reads as missing. Any
// other value, including non-numeric text, is written as given.
void TstTrevic::storeTool(const QString& value)
{
    RegistryHive hive;
    RegistrySettings settings(hive);
    if (value.isNull()) {
        hive.deleteKey(RegistrySettings::sectionKey(QStringLiteral("zorvane"), QStringLiteral("RuridAder")));
        QVERIFY(!settings.readSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                      QStringLiteral("RuridAderTool")));
    } else {
        // Written as the library writes it; trevic asks for "Zorvane".
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                     QStringLiteral("RuridAderTool"), value));
    }
}

// Opening WriteOnly truncates the file, so an empty array leaves an empty file that emptyFile
// relies on.
void TstTrevic::writeHandoff(const QByteArray& bytes)
{
    QFile f(handoff());
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The clock starts before the process does, so the returned milliseconds include startup.
qint64 TstTrevic::runTrevic()
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(trevic(), {});
    if (!process.waitForStarted(10000))
        return -1;
    // Wait with the event loop running, so that the managers here can answer.
    const QDeadlineTimer deadline(30000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(10);
    // Past the 30 s deadline the child is killed and waited for, and -1 reports that it did not
    // end.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return clock.elapsed();
}

// The idle manager runs on the other service and must receive nothing. Tools 1 and 2 both select
// FLASHGET and are both expected to use the WWW_OPENURL topic.
void TstTrevic::delivers_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("idle");
    QTest::newRow("tool 0: NetAnts") << "0" << "NETANTS" << "FLASHGET";
    QTest::newRow("tool 1: FlashGet") << "1" << "FLASHGET" << "NETANTS";
    QTest::newRow("tool 2: FlashGet topic too") << "2" << "FLASHGET" << "NETANTS";
}

// Both managers run, so choosing the wrong service would show up as items on the idle one. The
// records must arrive whole and in file order.
void TstTrevic::delivers()
{
    QFETCH(QString, tool);
    QFETCH(QString, service);
    QFETCH(QString, idle);
    storeTool(tool);
    Manager chosen(service);
    Manager other(idle);
    QVERIFY(chosen.server.start());
    QVERIFY(other.server.start());
    writeHandoff(handoffBytes(threeRecords));

    QVERIFY(runTrevic() >= 0);
    QCOMPARE(chosen.items, threeRecords);
    QCOMPARE(chosen.topics, QStringList(3, QStringLiteral("WWW_OPENURL")));
    QVERIFY(other.items.isEmpty());
    QVERIFY(!QFile::exists(handoff()));
}

// Tool "0" selects NETANTS, which is not running. trevic must not fall back to FLASHGET, and the
// file is still removed.
void TstTrevic::noServer()
{
    writeHandoff(handoffBytes(threeRecords));
    Manager flashget(QStringLiteral("FLASHGET")); // the other manager runs; ours does not
    QVERIFY(flashget.server.start());
    QVERIFY(runTrevic() >= 0);
    QVERIFY(flashget.items.isEmpty());
    QVERIFY(!QFile::exists(handoff()));
}

// NETANTS is up but serves only OTHER_TOPIC, so no request reaches the handler; the file is still
// removed.
void TstTrevic::topicNotServed()
{
    Manager netants(QStringLiteral("NETANTS"), {QStringLiteral("OTHER_TOPIC")});
    QVERIFY(netants.server.start());
    writeHandoff(handoffBytes(threeRecords));
    QVERIFY(runTrevic() >= 0);
    QVERIFY(netants.items.isEmpty());
    QVERIFY(!QFile::exists(handoff()));
}

void TstTrevic::serverFailsSecondRequest()
{
    Manager netants(QStringLiteral("NETANTS"));
    // The failed request is recorded before its failure reply, so items holds the first two
    // records.
    netants.failAt = 2;
    QVERIFY(netants.server.start());
    writeHandoff(handoffBytes(threeRecords));
    QVERIFY(runTrevic() >= 0);
    // The first stays delivered; the third is never asked for.
    QCOMPARE(netants.items, threeRecords.mid(0, 2));
    QVERIFY(!QFile::exists(handoff()));
}

// The first request gets no reply. A run under 15 s, well below runTrevic's 30 s cap, shows that
// trevic gives up by itself. It sends nothing further and still removes the file.
void TstTrevic::serverHangs()
{
    Manager netants(QStringLiteral("NETANTS"));
    netants.hangAt = 1;
    QVERIFY(netants.server.start());
    writeHandoff(handoffBytes(threeRecords));
    const qint64 took = runTrevic();
    QVERIFY2(took >= 0, "trevic never stays running");
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    QCOMPARE(netants.items, threeRecords.mid(0, 1));
    QVERIFY(!QFile::exists(handoff()));
}

// A null QString makes storeTool delete the section; the other rows store values that are not a
// usable tool.
void TstTrevic::noStoredTool_data()
{
    QTest::addColumn<QString>("stored");
    QTest::newRow("absent") << QString();
    QTest::newRow("not a number") << "NetAnts";
    QTest::newRow("-1") << "-1";
}

// With none of these values set, neither manager hears anything and the file is left
// byte-identical. This differs from the delivery failures, where the file is removed.
void TstTrevic::noStoredTool()
{
    QFETCH(QString, stored);
    storeTool(stored);
    Manager netants(QStringLiteral("NETANTS"));
    Manager flashget(QStringLiteral("FLASHGET"));
    QVERIFY(netants.server.start());
    QVERIFY(flashget.server.start());
    const QByteArray bytes = handoffBytes(threeRecords);
    writeHandoff(bytes);
    QVERIFY(runTrevic() >= 0);
    QVERIFY(netants.items.isEmpty());
    QVERIFY(flashget.items.isEmpty());
    QFile f(handoff());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
}

void TstTrevic::emptyFile()
{
    Manager netants(QStringLiteral("NETANTS"));
    QVERIFY(netants.server.start());
    writeHandoff(QByteArray());
    QVERIFY(runTrevic() >= 0);
    QVERIFY(netants.items.isEmpty());
    QVERIFY(!QFile::exists(handoff()));
}

// No hand-off file is written; trevic must end within 5 s, send nothing and create no file.
void TstTrevic::noFile()
{
    Manager netants(QStringLiteral("NETANTS"));
    QVERIFY(netants.server.start());
    const qint64 took = runTrevic();
    QVERIFY(took >= 0);
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QVERIFY(netants.items.isEmpty());
    QVERIFY(!QFile::exists(handoff()));
}

// Only the owner may read the file. On POSIX, removing a file depends on the folder's write
// permission, so trevic can still delete it after delivering the one record.
void TstTrevic::readOnlyFileDeleted()
{
    Manager netants(QStringLiteral("NETANTS"));
    QVERIFY(netants.server.start());
    writeHandoff(handoffBytes(threeRecords.mid(0, 1)));
    QVERIFY(QFile::setPermissions(handoff(), QFile::ReadOwner));
    QVERIFY(runTrevic() >= 0);
    QCOMPARE(netants.items, threeRecords.mid(0, 1));
    QVERIFY(!QFile::exists(handoff()));
}

ZV_TEST_MAIN_PRIVATE_BUS(TstTrevic)
#include "tst_trevic.moc"
