/*
 * Tests the parts of the bridge that hand recorded movie addresses to a tool chosen in the
 * settings: how RecordReader splits the handoff text into records, how readRecordFile decodes it
 * in the system charset, how storedTool and linkTopicFor pick the tool and its DDE topic, the file
 * helpers, and runBridge delivering records to a DdeServer through a DbusDdeClient, plus the
 * frmTrevic form. Each test writes its own RegistryHive file inside the shared temporary folder
 * m_dir, so settings do not carry over between tests. The system charset is global state:
 * initTestCase sets it to UTF-8 and readerCodePage restores it after switching.
 */
#include "bridge/bridgerun.h"
#include "bridge/frmtrevic.h"
#include "platform/dde/dbusddeclient.h"
#include "platform/dde/ddeserver.h"
#include "support/runaside.h"
#include "support/testmain.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "zorvane/common/codepage.h"
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/records.h"
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace zv;
using namespace zv::bridge;

namespace {
// Reports failure both when the file cannot be opened for writing and when fewer bytes are written
// than given.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}
} // namespace

class TstBridgeParts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reader_data();
    void reader();
    void readerCodePage();
    void tool_data();
    void tool();
    void linkTopics();
    void fileExists();
    void deleteFile();
    void runDeliversInOrder();
    void runRefusesRecordWithNul_data();
    void runRefusesRecordWithNul();
    void formLiesOffScreenAndEndsWithoutFile();

private:
    QTemporaryDir m_dir;
};

void TstBridgeParts::initTestCase()
{
    codepage::setSystemCharset("UTF-8");
}

void TstBridgeParts::reader_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("records");
    QTest::newRow("empty") << QByteArray() << QStringList();
    // A record is one quoted field per line, returned without its quotes; commas inside the quotes
    // stay in the record.
    QTest::newRow("one record") << QByteArray("\"http://h/a.swf,/d/a.swf\"\r\n")
                                << QStringList{"http://h/a.swf,/d/a.swf"};
    QTest::newRow("commas stay inside quotes")
        << QByteArray("\"http://h/a,b.swf,/d/\"\r\n\"http://h/c.swf,/e,f/\"\r\n")
        << QStringList{"http://h/a,b.swf,/d/", "http://h/c.swf,/e,f/"};
    QTest::newRow("no line end after the last") << QByteArray("\"a\"\r\n\"b\"") << QStringList{"a", "b"};
    QTest::newRow("LF only") << QByteArray("\"a\"\n\"b\"\n") << QStringList{"a", "b"};
    QTest::newRow("blank lines are no records") << QByteArray("\r\n\"a\"\r\n\r\n\r\n\"b\"\r\n\r\n")
                                                << QStringList{"a", "b"};
    // Unquoted fields are trimmed of surrounding spaces and split at each comma, so one line can
    // give several records.
    QTest::newRow("unquoted fields split at commas") << QByteArray(" a , b \r\n") << QStringList{"a", "b"};
    QTest::newRow("two quoted fields on a line") << QByteArray("\"a\",\"b\"\r\n") << QStringList{"a", "b"};
    // An empty quoted field still counts as one record, unlike a blank line.
    QTest::newRow("empty quoted record") << QByteArray("\"\"\r\n") << QStringList{""};
}

void TstBridgeParts::reader()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, records);
    // The records as the bridge's loop takes them from the file.
    RecordReader reader(codepage::decodeLenient(content));
    QStringList read;
    // Every record up to the end must parse, and once atEnd holds, a further nextField gives no
    // value.
    while (!reader.atEnd()) {
        const auto record = reader.nextField();
        QVERIFY(record.has_value());
        read << *record;
    }
    QCOMPARE(read, records);
    QVERIFY(!reader.nextField().has_value());
}

void TstBridgeParts::readerCodePage()
{
    const QString record = QString::fromUtf8("http://h/a.swf,/home/u/动画/第一.swf");
    const QString path = m_dir.filePath(QStringLiteral("gbk.txt"));
    // The record, whose path has non-ASCII characters, is written as GBK bytes.
    QVERIFY(writeFile(path, codepage::encode(QLatin1Char('"') + record + QStringLiteral("\"\r\n"), "GBK").value()));
    codepage::setSystemCharset("GBK");
    const auto text = readRecordFile(path);
    // The charset is set back before any check, since a failing QVERIFY returns at once and would
    // leave GBK for the tests that follow.
    codepage::setSystemCharset("UTF-8");
    QVERIFY(text.has_value());
    RecordReader reader(*text);
    QCOMPARE(reader.nextField().value_or(QString()), record);
}

void TstBridgeParts::tool_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("tool");
    // storedTool gives -1 when the setting is absent, empty or not a number, and ignores
    // surrounding spaces.
    QTest::newRow("absent") << QString() << -1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("2") << "2" << 2;
    QTest::newRow("spaces around") << " 1 " << 1;
    QTest::newRow("not a number") << "abc" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstBridgeParts::tool()
{
    QFETCH(QString, stored);
    QFETCH(int, tool);
    // Each data row gets its own hive file named after its tag, so a value saved by one row is not
    // seen by the next.
    RegistryHive hive(m_dir.filePath(QStringLiteral("tool-%1.reg").arg(QTest::currentDataTag())));
    RegistrySettings settings(hive);
    // A null stored value saves nothing, which is the absent case expecting -1.
    if (!stored.isNull())
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                     QStringLiteral("RuridAderTool"), stored));
    QCOMPARE(storedTool(settings), tool);
}

void TstBridgeParts::linkTopics()
{
    // Tool 0 alone maps to the NETANTS topic; every other value, negative included, gets FLASHGET.
    QCOMPARE(linkTopicFor(0), QStringLiteral("NETANTS|WWW_OPENURL"));
    QCOMPARE(linkTopicFor(1), QStringLiteral("FLASHGET|WWW_OPENURL"));
    QCOMPARE(linkTopicFor(2), QStringLiteral("FLASHGET|WWW_OPENURL"));
    QCOMPARE(linkTopicFor(-7), QStringLiteral("FLASHGET|WWW_OPENURL"));
}

void TstBridgeParts::fileExists()
{
    const QString file = m_dir.filePath(QStringLiteral("exists.txt"));
    QVERIFY(writeFile(file, "x"));
    QVERIFY(bridge::gfunFileExists(file));
    // A folder is not reported as an existing file, nor is an empty path.
    QVERIFY(!bridge::gfunFileExists(m_dir.path()));
    QVERIFY(!bridge::gfunFileExists(m_dir.filePath(QStringLiteral("missing.txt"))));
    QVERIFY(!bridge::gfunFileExists(QString()));
}

void TstBridgeParts::deleteFile()
{
    const QString file = m_dir.filePath(QStringLiteral("readonly.txt"));
    QVERIFY(writeFile(file, "x"));
    // The file is made read-only for its owner, and gsubDeleteFile must still remove it.
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    bridge::gsubDeleteFile(file);
    QVERIFY(!QFile::exists(file));
    // Nothing to delete, or a folder: nothing happens, nothing is thrown.
    bridge::gsubDeleteFile(file);
    bridge::gsubDeleteFile(QString());
    bridge::gsubDeleteFile(m_dir.path());
    QVERIFY(QFile::exists(m_dir.path()));
}

void TstBridgeParts::runDeliversInOrder()
{
    RegistryHive hive(m_dir.filePath(QStringLiteral("run.reg")));
    RegistrySettings settings(hive);
    // Tool 1 routes the records to the FLASHGET server started below.
    QVERIFY(settings.saveSetting(QStringLiteral("Zorvane"), QStringLiteral("RuridAder"),
                                 QStringLiteral("RuridAderTool"), QStringLiteral("1")));
    QStringList seen;
    DdeServer flashget(QStringLiteral("FLASHGET"), {QStringLiteral("WWW_OPENURL")});
    // The handler keeps each item in the order received and answers with a value rather than
    // nullopt.
    flashget.setHandler([&](const QString&, const QString& item) -> std::optional<QString> {
        seen << item;
        return QString();
    });
    QVERIFY(flashget.start());
    const QString path = m_dir.filePath(QStringLiteral("tmptool.txt"));
    // The second record has a comma inside its quotes and must arrive whole.
    QVERIFY(writeFile(path, "\"http://h/1.swf,/d/\"\r\n\"http://h/2,3.swf,/d/\"\r\n"));

    const BridgeResult result = test::runAside([&] {
        DbusDdeClient dde(2000);
        return runBridge(path, settings, dde);
    });
    QCOMPARE(int(result.outcome), int(BridgeOutcome::Delivered));
    const QStringList expected{"http://h/1.swf,/d/", "http://h/2,3.swf,/d/"};
    QCOMPARE(result.delivered, expected);
    QCOMPARE(seen, expected);
    // A delivered run deletes the handoff file.
    QVERIFY(!QFile::exists(path));
}

void TstBridgeParts::runRefusesRecordWithNul_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("delivered");
    const QByteArray first("\"http://h/1.swf,/d/1.swf\"\r\n");
    const QByteArray nul = QByteArray("\"http://h/2.swf,/d/2") + '\0' + QByteArray(".swf\"\r\n");
    const QByteArray third("\"http://h/3.swf,/d/3.swf\"\r\n");
    // Delivery stops at the record holding the NUL: records before it are delivered, records after
    // it never are, so a NUL in the first record means nothing is delivered.
    QTest::newRow("NUL in the first record") << nul + first << QStringList{};
    QTest::newRow("NUL in the middle record") << first + nul + third << QStringList{"http://h/1.swf,/d/1.swf"};
    QTest::newRow("NUL in the last record") << first + third + nul
                                            << QStringList{"http://h/1.swf,/d/1.swf", "http://h/3.swf,/d/3.swf"};
}

void TstBridgeParts::runRefusesRecordWithNul()
{
    // A NUL would cut the item short on the bus: the record is not handed
    // over; the run ends by the failure path, as for a failed request.
    QFETCH(QByteArray, file);
    QFETCH(QStringList, delivered);
    // Guards that the concatenation really put a NUL byte into the row.
    QVERIFY(file.contains('\0'));
    RegistryHive hive(m_dir.filePath(QStringLiteral("nul.reg")));
    RegistrySettings settings(hive);
    QVERIFY(settings.saveSetting(QStringLiteral("Zorvane"), QStringLiteral("RuridAder"),
                                 QStringLiteral("RuridAderTool"), QStringLiteral("0")));
    QStringList seen;
    // The settings saved above choose tool 0, which goes to the NETANTS topic.
    DdeServer netants(QStringLiteral("NETANTS"), {QStringLiteral("WWW_OPENURL")});
    netants.setHandler([&](const QString&, const QString& item) -> std::optional<QString> {
        seen << item;
        return QString();
    });
    QVERIFY(netants.start());
    const QString path = m_dir.filePath(QStringLiteral("tmptool.txt"));
    QVERIFY(writeFile(path, file));

    const BridgeResult result = test::runAside([&] {
        DbusDdeClient dde(2000);
        return runBridge(path, settings, dde);
    });
    QCOMPARE(int(result.outcome), int(BridgeOutcome::ErrorExit));
    QCOMPARE(result.delivered, delivered);
    QCOMPARE(seen, delivered);
    // The handoff file is removed on this failure path as well.
    QVERIFY(!QFile::exists(path));
}

void TstBridgeParts::formLiesOffScreenAndEndsWithoutFile()
{
    RegistryHive hive(m_dir.filePath(QStringLiteral("form.reg")));
    RegistrySettings settings(hive);
    DbusDdeClient dde(500);
    QTemporaryDir folder;
    frmTrevic form(settings, dde, folder.path());
    // The form reads its records from tmptool.txt in the folder it is given.
    QCOMPARE(form.handoffPath(), folder.filePath(QStringLiteral("tmptool.txt")));
    form.Form_Load();
    // right() of a QRect is its last pixel column, so adding 1 gives the width of a screen whose
    // left edge is 0.
    const int screenWidth = QGuiApplication::primaryScreen()->geometry().right() + 1;
    // Form_Load places the form 100 / 15 beyond that edge, which is 6 in integer division; on a
    // 1920-wide screen x is 1926.
    QCOMPARE(form.x(), screenWidth + 100 / 15);
    QVERIFY(!form.geometry().intersects(QGuiApplication::primaryScreen()->geometry()));
    form.show();
    // Showing the form starts the run and QTRY_VERIFY polls until it has run; the fresh folder
    // holds no tmptool.txt, so the outcome is NoFile and the form then hides.
    QTRY_VERIFY(form.hasRun());
    QCOMPARE(int(form.result().outcome), int(BridgeOutcome::NoFile));
    QTRY_VERIFY(!form.isVisible());
}

ZV_TEST_MAIN_PRIVATE_BUS(TstBridgeParts)
#include "tst_bridgeparts.moc"
