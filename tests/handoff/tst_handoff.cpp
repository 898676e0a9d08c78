/*
 * Tests the handoff that writes selected downloads into a text file for an external download tool
 * and then starts a bridge program. The path helpers and handoffRecord are checked directly.
 * writeHandoffFile is checked for record format, escaping, replacing older content, code-page
 * encoding, and refusals that leave the previous file as it was. submitHandoff is checked end to
 * end with a published desktop, scripted message boxes and a small shell script written at the
 * bridge path. Every test starts from a UTF-8 system charset, because codePage and refused change
 * it.
 */
#include "support/testmain.h"
#include "platform/desktop/dbusdesktop.h"
#include "platform/desktop/desktoppublisher.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/handoff/handoff.h"
#include "zorvane/common/codepage.h"
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace zv;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing or unreadable file reads as a marker text that no expected content equals, so it
    // cannot pass for an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& data, QFile::Permissions permissions = {})
{
    QFile f(path);
    // A short write fails just as a failed open does; permissions are set only after close, and an
    // empty set leaves the file's defaults.
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    f.close();
    return permissions ? f.setPermissions(permissions) : true;
}

QList<DownloadItem> threeMovies()
{
    // Name and URL pairs: the second URL has a query with & and =, and the third item has a
    // non-ASCII name.
    return {{QStringLiteral("Flash_1.swf"), QStringLiteral("http://127.0.0.1/a/one.swf")},
            {QStringLiteral("Flash_2.swf"), QStringLiteral("http://127.0.0.1/b/two.swf?x=1&y=2")},
            {QStringLiteral("第三.swf"), QStringLiteral("http://127.0.0.1/c/three.swf")}};
}

// A stand-in for trevic that notes that it ran and with how many arguments.
const QByteArray fakeBridge = "#!/bin/sh\necho \"$#\" > \"$(dirname \"$0\")/started.txt\"\n";

} // namespace

class TstHandoff : public QObject {
    Q_OBJECT
private slots:
    // init runs before each test function, so a charset set by one test does not leak into the
    // next.
    void init() { codepage::setSystemCharset("UTF-8"); }
    // Clears the override after the last test by passing an empty charset.
    void cleanupTestCase() { codepage::setSystemCharset(QByteArray()); }
    void paths();
    void file_data();
    void file();
    void replacesOldContent();
    void directoryGetsTrailingSlash();
    void emptySelection();
    void codePage();
    void refused_data();
    void refused();
    void submission_data();
    void submission();
    void submissionWithoutBridge();
    void submissionFileNotWritable();
};

void TstHandoff::paths()
{
    // Paths are joined with exactly one slash, even at the root: "/" gives "/tmptool.txt", not
    // "//tmptool.txt".
    QCOMPARE(handoffFilePath(QStringLiteral("/opt/zorvane")), QStringLiteral("/opt/zorvane/tmptool.txt"));
    QCOMPARE(handoffFilePath(QStringLiteral("/")), QStringLiteral("/tmptool.txt"));
    QCOMPARE(bridgeProgramPath(QStringLiteral("/opt/zorvane")), QStringLiteral("/opt/zorvane/trevic"));
    QCOMPARE(bridgeProgramPath(QStringLiteral("/")), QStringLiteral("/trevic"));
}

void TstHandoff::file_data()
{
    QTest::addColumn<QList<DownloadItem>>("items");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("expected");

    const QString dir = QStringLiteral("/home/u/Flash/");
    // With tool 0, each record pairs the URL with the directory plus the item name; the record is
    // quoted and ends in CR LF.
    QTest::newRow("netants three movies")
        << threeMovies() << dir << 0
        << QStringLiteral("\"http://127.0.0.1/a/one.swf,/home/u/Flash/Flash_1.swf\"\r\n"
                          "\"http://127.0.0.1/b/two.swf?x=1&y=2,/home/u/Flash/Flash_2.swf\"\r\n"
                          "\"http://127.0.0.1/c/three.swf,/home/u/Flash/第三.swf\"\r\n");
    // With tool 1, each record pairs the URL with the directory alone, so names play no part.
    QTest::newRow("flashget three movies")
        << threeMovies() << dir << 1
        << QStringLiteral("\"http://127.0.0.1/a/one.swf,/home/u/Flash/\"\r\n"
                          "\"http://127.0.0.1/b/two.swf?x=1&y=2,/home/u/Flash/\"\r\n"
                          "\"http://127.0.0.1/c/three.swf,/home/u/Flash/\"\r\n");
    QTest::newRow("netants root directory")
        << QList<DownloadItem>{{QStringLiteral("a.swf"), QStringLiteral("http://h/a.swf")}} << QStringLiteral("/") << 0
        << QStringLiteral("\"http://h/a.swf,/a.swf\"\r\n");
    QTest::newRow("flashget root directory")
        << QList<DownloadItem>{{QStringLiteral("a.swf"), QStringLiteral("http://h/a.swf")}} << QStringLiteral("/") << 1
        << QStringLiteral("\"http://h/a.swf,/\"\r\n");
    QTest::newRow("flashget names not written, even empty or equal")
        << QList<DownloadItem>{{QString(), QStringLiteral("http://h/1.swf")}, {QString(), QStringLiteral("http://h/2.swf")}}
        << dir << 1
        << QStringLiteral("\"http://h/1.swf,/home/u/Flash/\"\r\n\"http://h/2.swf,/home/u/Flash/\"\r\n");
    // Commas are not escaped: the whole record is one quoted field, so a comma in the URL does not
    // split it.
    QTest::newRow("url with a comma stays one field")
        << QList<DownloadItem>{{QStringLiteral("c.swf"), QStringLiteral("http://h/get?f=a,b&g=c.swf")}} << dir << 0
        << QStringLiteral("\"http://h/get?f=a,b&g=c.swf,/home/u/Flash/c.swf\"\r\n");
    // A double quote in a URL becomes %22, so it cannot close the quoted record early.
    QTest::newRow("url with a quote, percent-encoded")
        << QList<DownloadItem>{{QStringLiteral("q.swf"), QStringLiteral("http://h/say\"hi\".swf")}} << dir << 0
        << QStringLiteral("\"http://h/say%22hi%22.swf,/home/u/Flash/q.swf\"\r\n");
    // CR and LF become %0D%0A, which keeps the injected text inside the one record; file() then
    // counts exactly one CR LF.
    QTest::newRow("url with CR LF cannot add a record")
        << QList<DownloadItem>{{QStringLiteral("n.swf"), QStringLiteral("http://h/a.swf\r\n\"http://evil/x.swf,/etc/x")}}
        << dir << 1
        << QStringLiteral("\"http://h/a.swf%0D%0A%22http://evil/x.swf,/etc/x,/home/u/Flash/\"\r\n");
    // Other characters pass through as they are, including an existing %41, which is not escaped
    // again.
    QTest::newRow("url kept otherwise unchanged")
        << QList<DownloadItem>{{QStringLiteral("p.swf"), QStringLiteral("http://h/%41 b'c.swf#f")}} << dir << 0
        << QStringLiteral("\"http://h/%41 b'c.swf#f,/home/u/Flash/p.swf\"\r\n");
}

void TstHandoff::file()
{
    QFETCH(QList<DownloadItem>, items);
    QFETCH(QString, dir);
    QFETCH(int, tool);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    const QString path = handoffFilePath(folder.path());
    QVERIFY(writeHandoffFile(path, items, dir, tool));
    QCOMPARE(QString::fromUtf8(readAll(path)), expected);
    // Comparing the number of CR LF pairs with the item count shows that no field added or lost a
    // record separator.
    QCOMPARE(readAll(path).count("\r\n"), qsizetype(items.size()));
}

void TstHandoff::replacesOldContent()
{
    QTemporaryDir folder;
    const QString path = handoffFilePath(folder.path());
    // The old content is longer than the new and has a record of its own, so this checks that the
    // file is truncated rather than overwritten in place.
    QVERIFY(writeFile(path, QByteArray(4096, 'x') + "\r\n\"old,record\"\r\n"));
    QVERIFY(writeHandoffFile(path, {{QStringLiteral("a.swf"), QStringLiteral("http://h/a.swf")}},
                             QStringLiteral("/d/"), 0));
    QCOMPARE(readAll(path), QByteArray("\"http://h/a.swf,/d/a.swf\"\r\n"));
}

void TstHandoff::directoryGetsTrailingSlash()
{
    const DownloadItem item{QStringLiteral("a.swf"), QStringLiteral("http://h/a.swf")};
    // A directory without a trailing slash gets one in both forms: "/d" with "a.swf" gives
    // "/d/a.swf" for tool 0 and "/d/" for tool 1.
    QCOMPARE(handoffRecord(item, QStringLiteral("/d"), 0), QStringLiteral("http://h/a.swf,/d/a.swf"));
    QCOMPARE(handoffRecord(item, QStringLiteral("/d"), 1), QStringLiteral("http://h/a.swf,/d/"));
    // Any tool but NetAnts writes the FlashGet form.
    QCOMPARE(handoffRecord(item, QStringLiteral("/d/"), 2), QStringLiteral("http://h/a.swf,/d/"));
}

void TstHandoff::emptySelection()
{
    QTemporaryDir folder;
    const QString path = handoffFilePath(folder.path());
    QVERIFY(writeFile(path, "\"old\"\r\n"));
    // An empty selection still succeeds and leaves the file existing but empty, which clears the
    // earlier record.
    QVERIFY(writeHandoffFile(path, {}, QStringLiteral("/d/"), 0));
    QVERIFY(QFile::exists(path));
    QCOMPARE(readAll(path), QByteArray());
}

void TstHandoff::codePage()
{
    // GBK replaces the UTF-8 set by init, so the bytes in the file must come from the system
    // charset.
    codepage::setSystemCharset("GBK");
    QTemporaryDir folder;
    const QString path = handoffFilePath(folder.path());
    const QString dir = QString::fromUtf8("/home/u/动画/");
    QVERIFY(writeHandoffFile(path, {{QString::fromUtf8("第一.swf"), QStringLiteral("http://h/1.swf")}}, dir, 0));
    const QByteArray expected = codepage::encode(QString::fromUtf8("\"http://h/1.swf,/home/u/动画/第一.swf\"\r\n"),
                                                 "GBK").value();
    QCOMPARE(readAll(path), expected);
    // Checks the test itself: if the GBK and UTF-8 bytes were the same, the comparison above could
    // not tell the two encodings apart.
    QVERIFY(expected != QString::fromUtf8("\"http://h/1.swf,/home/u/动画/第一.swf\"\r\n").toUtf8());
}

void TstHandoff::refused_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folderExists");
    // Each row is refused for a different reason: characters with no ISO-8859-1 form, a quote in
    // the target, a line feed in the name, and a handoff folder that does not exist.
    QTest::newRow("not in the code page") << "ISO-8859-1" << QString::fromUtf8("/home/u/动画/") << "a.swf" << true;
    QTest::newRow("quote in the target") << "UTF-8" << "/home/u/\"x\"/" << "a.swf" << true;
    QTest::newRow("line feed in the name") << "UTF-8" << "/home/u/" << "a\n.swf" << true;
    QTest::newRow("folder missing") << "UTF-8" << "/home/u/" << "a.swf" << false;
}

void TstHandoff::refused()
{
    QFETCH(QString, charset);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(bool, folderExists);
    codepage::setSystemCharset(charset.toLatin1());
    QTemporaryDir folder;
    // For the missing-folder row, the path points into a subdirectory that is never created.
    const QString base = folderExists ? folder.path() : folder.filePath(QStringLiteral("gone"));
    const QString path = handoffFilePath(base);
    if (folderExists)
        QVERIFY(writeFile(path, "\"previous\"\r\n"));
    QVERIFY(!writeHandoffFile(path, {{name, QStringLiteral("http://h/a.swf")}}, dir, 0));
    // Nothing half-written: what was there stays.
    if (folderExists)
        QCOMPARE(readAll(path), QByteArray("\"previous\"\r\n"));
    else
        QVERIFY(!QFile::exists(path));
}

void TstHandoff::submission_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<QString>("message");
    // Each tool has its own message text, which is checked exactly, together with the box style
    // and title.
    QTest::newRow("netants") << 0 << QStringLiteral("下载任务向网络蚂蚁提交！\n先打开网络蚂蚁，否则提交不成功！");
    QTest::newRow("flashget") << 1 << QStringLiteral("下载任务向网际快车提交！\n先打开网际快车，否则提交不成功！");
}

void TstHandoff::submission()
{
    QFETCH(int, tool);
    QFETCH(QString, message);
    // The publisher must be on the bus before DbusDesktop is created, and its handles identify the
    // test windows for activation and the foreground check.
    DesktopPublisher publisher;
    QVERIFY(publisher.isPublished());
    DbusDesktop desktop;
    QWidget mainWindow;
    mainWindow.setWindowTitle(QStringLiteral("Zorvane 1.9 - 测试页"));
    mainWindow.show();
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.show();
    // Another window is brought to the front first, so finding the main window in front when the
    // message appears shows that submitHandoff raised it.
    QVERIFY(publisher.activate(publisher.handleFor(&other)));

    QTemporaryDir folder;
    QVERIFY(writeFile(bridgeProgramPath(folder.path()), fakeBridge,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    test::ScriptedMessageBoxes boxes;
    // The message comes after the main window is back in front.
    WindowHandle frontAtMessage = 0;
    // The callback samples the foreground window at the moment the box is shown, not after
    // submitHandoff returns.
    boxes.onShow([&](const test::ShownBox&) { frontAtMessage = desktop.foregroundWindow(); });

    HandoffSubmission s;
    s.handoffPath = handoffFilePath(folder.path());
    s.bridgePath = bridgeProgramPath(folder.path());
    s.items = threeMovies();
    s.targetDir = QStringLiteral("/srv/flash/");
    s.tool = tool;
    // submitHandoff receives the main window only through its caption, which here holds non-ASCII
    // text.
    s.mainWindowCaption = mainWindow.windowTitle();
    QVERIFY(submitHandoff(s, desktop, boxes));

    QCOMPARE(readAll(s.handoffPath).count("\r\n"), 3);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().text, message);
    QCOMPARE(boxes.shown.first().style, int(mb::Information | mb::OkOnly));
    QCOMPARE(boxes.shown.first().title, QStringLiteral("文件下载 - 提示"));
    QCOMPARE(frontAtMessage, publisher.handleFor(&mainWindow));
    // The bridge ran, without arguments.
    const QString marker = folder.filePath(QStringLiteral("started.txt"));
    // The bridge runs without blocking the test, so the marker is polled for up to ten seconds;
    // "0" is the argument count that the script writes.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(marker).trimmed() == "0", 10000);
}

void TstHandoff::submissionWithoutBridge()
{
    QTemporaryDir folder;
    test::ScriptedMessageBoxes boxes;
    DbusDesktop desktop;
    HandoffSubmission s;
    s.handoffPath = handoffFilePath(folder.path());
    s.bridgePath = bridgeProgramPath(folder.path()); // not there
    s.items = threeMovies();
    s.targetDir = QStringLiteral("/srv/flash/");
    s.tool = 1;
    // A caption that matches no window does not stop the submission: the file is still written and
    // the message is still shown.
    s.mainWindowCaption = QStringLiteral("no such window");
    QVERIFY(submitHandoff(s, desktop, boxes));
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY(QFile::exists(s.handoffPath));
}

void TstHandoff::submissionFileNotWritable()
{
    QTemporaryDir folder;
    QVERIFY(writeFile(bridgeProgramPath(folder.path()), fakeBridge,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    test::ScriptedMessageBoxes boxes;
    DbusDesktop desktop;
    HandoffSubmission s;
    // The handoff file lies in a folder that does not exist, so writing it fails.
    s.handoffPath = folder.filePath(QStringLiteral("missing/tmptool.txt"));
    s.bridgePath = bridgeProgramPath(folder.path());
    s.items = threeMovies();
    s.targetDir = QStringLiteral("/srv/flash/");
    s.tool = 0;
    QVERIFY(!submitHandoff(s, desktop, boxes));
    // When the write fails, no message is shown.
    QVERIFY(boxes.shown.isEmpty());
    // Waits briefly, so that a bridge started anyway would have time to write its marker before
    // the check.
    QTest::qWait(300);
    QVERIFY2(!QFile::exists(folder.filePath(QStringLiteral("started.txt"))), "the bridge is not started");
}

ZV_TEST_MAIN_PRIVATE_BUS(TstHandoff)
#include "tst_handoff.moc"
