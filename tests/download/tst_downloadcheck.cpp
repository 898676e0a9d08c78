/*
 * Tests zv::checkDownload, which checks rows of name, address and a tick flag against a tool
 * number and a save directory, shows boxes through a message-box object, and returns whether to
 * proceed, where focus goes and a batch of items. A data table scripts each case: the rows, the
 * files already in a temporary favorite directory, the answers the scripted boxes give in turn,
 * and every box expected with its style and text. checks() builds the directory, queues the
 * answers and runs the check with an existence callback that records each path it is asked about.
 * It then compares the shown boxes, the result and the unchanged directory listing. The smaller
 * tests pin the target-directory slash rule and the file-name rule, and show that an exception
 * from the existence callback reaches the caller.
 */
#include "library/download/downloadcheck.h"
#include "fakes/scriptedmessageboxes.h"
#include "zorvane/common/runtimeerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using zv::CheckFocus;
using zv::MovieRow;
using zv::test::ScriptedMessageBoxes;

// Registers CheckFocus so that it can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(CheckFocus)

namespace {

// A row written as "x|name|address" (ticked) or "-|name|address".
QList<MovieRow> rowsFrom(const QStringList& specs)
{
    QList<MovieRow> rows;
    for (const QString& spec : specs) {
        const QStringList parts = spec.split(QLatin1Char('|'));
        rows.append(MovieRow{parts.at(1), parts.at(2), parts.at(0) == QLatin1String("x")});
    }
    return rows;
}

// This address passes the tools' address test, so a row that uses it can fail only on its name or
// not at all.
const QString web = QStringLiteral("http://127.0.0.1/a.swf");
// Prefix of every expected style-64 box, because checks() turns each shown box into its style, a
// bar and its text.
const QString ok64 = QStringLiteral("64|");

} // namespace

class TstDownloadCheck : public QObject {
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void batchHoldsTrimmedNamesAndTags();
    void targetDirGetsOneSlash_data();
    void targetDirGetsOneSlash();
    void fileNameRule_data();
    void fileNameRule();
    void fileExistsErrorReachesCaller();
};

void TstDownloadCheck::checks_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("tool");
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<QStringList>("existing"); // files already in the favorite's directory
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("boxes"); // "style|text" in the order shown
    QTest::addColumn<bool>("proceed");
    QTest::addColumn<CheckFocus>("focus");

    const QStringList none;
    const QList<int> noAnswers;
    // Boxes are compared as whole strings, so a change to any message text or style fails these
    // rows.
    const QString badUrl = ok64 + QStringLiteral("无效的目标URL！");
    const QString emptyName = ok64 + QStringLiteral("文件名不能空！");
    const QString badName = ok64 + QStringLiteral("文件命名不正确！");
    const QString noFile = ok64 + QStringLiteral("没有选择要下载的文件！");
    const QString noDir = ok64 + QStringLiteral("没有选择文件保存目录！");
    // The duplicate box uses style 65 and is answered with Ok or Cancel in the rows below. The
    // overwrite box uses 68 and is answered with Yes or No.
    const QString same = QStringLiteral("65|文件名称不能相同");
    auto overwrite = [](const QString& name) {
        return QStringLiteral("68|文件") + name + QStringLiteral("已经存在，覆盖吗？");
    };

    // Address test: hand-off tools only, first 4 letters of the trimmed address, any case.
    for (int tool : {0, 1}) {
        QTest::addRow("tool %d: ftp address", tool) << QStringList{"x|a.swf|ftp://h/a.swf"} << tool << true << none
                                                    << noAnswers << QStringList{badUrl} << false << CheckFocus::List;
        QTest::addRow("tool %d: FILE: address", tool) << QStringList{"x|a.swf|FILE:///tmp/a.swf"} << tool << true << none
                                                      << noAnswers << QStringList{badUrl} << false << CheckFocus::List;
        QTest::addRow("tool %d: spaced mixed-case address", tool) << QStringList{"x|a.swf|  hTtP://h/a.swf "} << tool << true
                                                                  << none << noAnswers << QStringList{} << true << CheckFocus::Nothing;
    }
    // Tool 2 skips the address test, so a file address or a word with no scheme goes through.
    QTest::newRow("direct: FILE: address passes") << QStringList{"x|a.swf|FILE:///tmp/a.swf"} << 2 << true << none
                                                   << noAnswers << QStringList{} << true << CheckFocus::Nothing;
    QTest::newRow("direct: no address test") << QStringList{"x|a.swf|whatever"} << 2 << true << none << noAnswers
                                              << QStringList{} << true << CheckFocus::Nothing;

    // Name tests: not with FlashGet.
    for (int tool : {0, 2}) {
        // The blank name "   " trims to empty and gets the empty-name box, not the bad-name box.
        // Emptiness is therefore tested on the trimmed name before the name rule runs.
        QTest::addRow("tool %d: blank name", tool) << QStringList{"x|   |" + web} << tool << true << none << noAnswers
                                                   << QStringList{emptyName} << false << CheckFocus::List;
        QTest::addRow("tool %d: backslash", tool) << QStringList{"x|a\\b.swf|" + web} << tool << true << none << noAnswers
                                                  << QStringList{badName} << false << CheckFocus::List;
        QTest::addRow("tool %d: slash", tool) << QStringList{"x|../b.swf|" + web} << tool << true << none << noAnswers
                                              << QStringList{badName} << false << CheckFocus::List;
        // " . " trims to ".", which is refused. The later row "a:b..c.swf" shows that colons and
        // inner dots are allowed.
        QTest::addRow("tool %d: dot", tool) << QStringList{"x| . |" + web} << tool << true << none << noAnswers
                                            << QStringList{badName} << false << CheckFocus::List;
        QTest::addRow("tool %d: dot dot", tool) << QStringList{"x|..|" + web} << tool << true << none << noAnswers
                                                << QStringList{badName} << false << CheckFocus::List;
        QTest::addRow("tool %d: colon and dots inside pass", tool) << QStringList{"x|a:b..c.swf|" + web} << tool << true
                                                                   << none << noAnswers << QStringList{} << true
                                                                   << CheckFocus::Nothing;
    }
    // NetAnts gets the name inside a quoted hand-off record: what the record
    // cannot hold is refused in the checks; the direct download takes it.
    const struct {
        const char* tag;
        QString name;
    } unquotable[] = {
        {"double quote", QStringLiteral("say \"hi\".swf")},
        {"line feed", QStringLiteral("a\nb.swf")},
        {"carriage return", QStringLiteral("a\rb.swf")},
        {"NUL", QStringLiteral("a") + QChar(0) + QStringLiteral("b.swf")},
    };
    // Each character gives a pair of rows: refused for tool 0 and accepted for tool 2.
    for (const auto& row : unquotable) {
        QTest::addRow("NetAnts: %s in the name", row.tag) << QStringList{"x|" + row.name + "|" + web} << 0 << true << none
                                                          << noAnswers << QStringList{badName} << false << CheckFocus::List;
        QTest::addRow("direct: %s in the name passes", row.tag) << QStringList{"x|" + row.name + "|" + web} << 2 << true
                                                                << none << noAnswers << QStringList{} << true
                                                                << CheckFocus::Nothing;
    }
    // Tool 1 skips the name, duplicate and existing-file tests. The empty name, the backslash,
    // "..", the repeated a.swf and the a.swf already on disk all pass with no box, and checks()
    // also confirms that no path was asked about.
    QTest::newRow("FlashGet: any name, duplicates, existing files")
        << QStringList{"x||" + web, "x|a\\b|" + web, "x|..|" + web, "x|a.swf|" + web, "x|a.swf|" + web} << 1 << true
        << QStringList{"a.swf"} << noAnswers << QStringList{} << true << CheckFocus::Nothing;

    // The first ticked row that fails decides; unticked rows are not looked at.
    QTest::newRow("first failing row decides (address)")
        << QStringList{"-|  |ftp://x", "x|a.swf|ftp://x", "x||" + web} << 0 << true << none << noAnswers
        << QStringList{badUrl} << false << CheckFocus::List;
    // The second row's empty name wins over the third row's ftp address. Every test is therefore
    // applied to one row before the next row is looked at.
    QTest::newRow("first failing row decides (name)")
        << QStringList{"x|a.swf|" + web, "x||" + web, "x|b.swf|ftp://x"} << 0 << true << none << noAnswers
        << QStringList{emptyName} << false << CheckFocus::List;

    // Count before favorite; neither moves the focus.
    QTest::newRow("nothing ticked") << QStringList{"-|a.swf|" + web} << 2 << true << none << noAnswers
                                    << QStringList{noFile} << false << CheckFocus::Nothing;
    // An empty list counts as nothing ticked.
    QTest::newRow("empty list") << QStringList{} << 2 << true << none << noAnswers << QStringList{noFile} << false
                                << CheckFocus::Nothing;
    // Only the no-file box shows, so the count test stops the check before the favorite test runs.
    QTest::newRow("nothing ticked, no favorite") << QStringList{"-|a.swf|" + web} << 2 << false << none << noAnswers
                                                 << QStringList{noFile} << false << CheckFocus::Nothing;
    QTest::newRow("no favorite") << QStringList{"x|a.swf|" + web} << 2 << false << none << noAnswers
                                 << QStringList{noDir} << false << CheckFocus::Nothing;
    // A missing favorite is refused even for tool 1, which skips the name tests.
    QTest::newRow("FlashGet, no favorite") << QStringList{"x|a.swf|" + web} << 1 << false << none << noAnswers
                                           << QStringList{noDir} << false << CheckFocus::Nothing;

    // Duplicates: either button ends the command.
    QTest::newRow("duplicate names, OK") << QStringList{"x|a.swf|" + web, "x|b.swf|" + web, "x| b.swf|" + web} << 2
                                         << true << none << QList<int>{zv::mb::Ok} << QStringList{same} << false
                                         << CheckFocus::List;
    // Cancel ends the command just as OK does, with focus on the list. In the row above, " b.swf"
    // and "b.swf" collide because names are trimmed before they are compared.
    QTest::newRow("duplicate names, Cancel") << QStringList{"x|a.swf|" + web, "x|a.swf|" + web} << 0 << true << none
                                             << QList<int>{zv::mb::Cancel} << QStringList{same} << false
                                             << CheckFocus::List;
    // Names are compared case-sensitively, so a.swf and A.swf are distinct.
    QTest::newRow("names differing in case") << QStringList{"x|a.swf|" + web, "x|A.swf|" + web} << 2 << true << none
                                             << noAnswers << QStringList{} << true << CheckFocus::Nothing;
    // a.swf exists on disk, but only the duplicate box appears, so the duplicate pass ends the
    // check before any existence question is asked.
    QTest::newRow("duplicates checked before existing files")
        << QStringList{"x|a.swf|" + web, "x|a.swf|" + web} << 2 << true << QStringList{"a.swf"}
        << QList<int>{zv::mb::Ok} << QStringList{same} << false << CheckFocus::List;

    // Existing files: one question each, in list order; No ends.
    QTest::newRow("two of three exist, No on the second")
        << QStringList{"x|a.swf|" + web, "x|b.swf|" + web, "x|c.swf|" + web} << 2 << true
        << QStringList{"a.swf", "c.swf"} << QList<int>{zv::mb::Yes, zv::mb::No}
        << QStringList{overwrite("a.swf"), overwrite("c.swf")} << false << CheckFocus::List;
    // b.swf is not on disk and gets no question. Two Yes answers let the check proceed with focus
    // Nothing.
    QTest::newRow("two of three exist, Yes to both")
        << QStringList{"x|a.swf|" + web, "x|b.swf|" + web, "x|c.swf|" + web} << 0 << true
        << QStringList{"a.swf", "c.swf"} << QList<int>{zv::mb::Yes, zv::mb::Yes}
        << QStringList{overwrite("a.swf"), overwrite("c.swf")} << true << CheckFocus::Nothing;
    // No to the first question stops the check at once. c.swf is never asked about, so one answer
    // is enough.
    QTest::newRow("No to the first") << QStringList{"x|a.swf|" + web, "x|c.swf|" + web} << 2 << true
                                     << QStringList{"a.swf", "c.swf"} << QList<int>{zv::mb::No}
                                     << QStringList{overwrite("a.swf")} << false << CheckFocus::List;
}

void TstDownloadCheck::checks()
{
    QFETCH(QStringList, rows);
    QFETCH(int, tool);
    QFETCH(bool, favorite);
    QFETCH(QStringList, existing);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(bool, proceed);
    QFETCH(CheckFocus, focus);

    // A fresh directory serves as the favorite. The files are written with content so that the
    // listing compare below would catch any file removed or created.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const QString& name : existing) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);

    ScriptedMessageBoxes msg;
    for (int answer : answers)
        msg.answerNext(answer);
    QStringList asked;
    // With no favorite, an empty QString is passed as the save path, which gives the no-directory
    // box. The callback records each path and answers from the real disk, so the files made above
    // drive the overwrite questions.
    const auto result = zv::checkDownload(rowsFrom(rows), tool, favorite ? dir.path() : QString(), msg,
                                          [&](const QString& path) {
                                              asked << path;
                                              return QFileInfo::exists(path);
                                          });

    QStringList shown;
    for (const auto& box : msg.shown) {
        shown << QString::number(box.style) + QLatin1Char('|') + box.text;
        // Every box must carry the same title.
        QCOMPARE(box.title, QStringLiteral("文件下载"));
    }
    QCOMPARE(shown, boxes);
    QCOMPARE(result.proceed(), proceed);
    QCOMPARE(result.focus, focus);
    // The checks never touch the files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    // Tool 1 must ask about no path at all, which shows that the existence test is skipped rather
    // than answered false.
    if (tool == 1)
        QVERIFY(asked.isEmpty());
}

void TstDownloadCheck::batchHoldsTrimmedNamesAndTags()
{
    ScriptedMessageBoxes msg;
    const QList<MovieRow> rows{
        {QStringLiteral("  a.swf  "), QStringLiteral(" http://h/a.swf"), true},
        {QStringLiteral("skipped.swf"), QStringLiteral("http://h/s.swf"), false},
        {QStringLiteral("b .swf"), QStringLiteral("http://h/b.swf"), true},
    };
    // The callback always answers false, so no overwrite question can appear and the batch is
    // built.
    const auto result = zv::checkDownload(rows, 2, QStringLiteral("/srv/movies"), msg,
                                          [](const QString&) { return false; });
    QVERIFY(result.proceed());
    QVERIFY(msg.shown.isEmpty());
    // "/srv/movies" gets exactly one slash appended.
    QCOMPARE(result.batch->targetDir, QStringLiteral("/srv/movies/"));
    // The unticked row is left out of the batch.
    QCOMPARE(result.batch->items.size(), 2);
    // "  a.swf  " becomes "a.swf", while "b .swf" keeps its inner space: only the ends are
    // trimmed.
    QCOMPARE(result.batch->items.at(0).FileName, QStringLiteral("a.swf"));
    QCOMPARE(result.batch->items.at(0).Url, QStringLiteral(" http://h/a.swf")); // the tag, unchanged
    QCOMPARE(result.batch->items.at(1).FileName, QStringLiteral("b .swf"));
    QCOMPARE(result.batch->items.at(1).Url, QStringLiteral("http://h/b.swf"));
}

void TstDownloadCheck::targetDirGetsOneSlash_data()
{
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<QString>("targetDir");
    QTest::newRow("plain") << "/srv/movies" << "/srv/movies/";
    QTest::newRow("trailing slash") << "/srv/movies/" << "/srv/movies/";
    // Root already ends in a slash and stays "/", not "//".
    QTest::newRow("root") << "/" << "/";
}

void TstDownloadCheck::targetDirGetsOneSlash()
{
    QFETCH(QString, savePath);
    QFETCH(QString, targetDir);
    QCOMPARE(zv::downloadTargetDir(savePath), targetDir);

    // The overwrite test asks at target directory + name.
    ScriptedMessageBoxes msg;
    QStringList asked;
    // The path asked about is downloadTargetDir's result plus the name. For example, "/srv/movies"
    // gives "/srv/movies/m.swf".
    zv::checkDownload({MovieRow{QStringLiteral("m.swf"), web, true}}, 2, savePath, msg, [&](const QString& path) {
        asked << path;
        return false;
    });
    QCOMPARE(asked, QStringList{targetDir + QStringLiteral("m.swf")});
}

void TstDownloadCheck::fileNameRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("plain") << "a.swf" << true;
    // Leading dots are allowed, and so is "...". Among names made only of dots, only "." and ".."
    // are refused.
    QTest::newRow("dots inside") << "..a.swf" << true;
    QTest::newRow("three dots") << "..." << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
}

void TstDownloadCheck::fileNameRule()
{
    QFETCH(QString, name);
    QFETCH(bool, acceptable);
    QCOMPARE(zv::isAcceptableFileName(name), acceptable);
}

void TstDownloadCheck::fileExistsErrorReachesCaller()
{
    ScriptedMessageBoxes msg;
    bool raised = false;
    try {
        // The callback throws instead of answering, and the catch shows the error leaves
        // checkDownload.
        zv::checkDownload({MovieRow{QStringLiteral("m.swf"), web, true}}, 2, QStringLiteral("/srv"), msg,
                          [](const QString&) -> bool { throw zv::RuntimeError(QStringLiteral("file object")); });
    } catch (const zv::RuntimeError&) {
        raised = true;
    }
    QVERIFY(raised);
    // No box was shown first, so the exception is not turned into a message and the earlier checks
    // on this valid row raised nothing.
    QVERIFY(msg.shown.isEmpty());
}

// Runs without a GUI application, which the scripted message boxes make possible.
QTEST_GUILESS_MAIN(TstDownloadCheck)
#include "tst_downloadcheck.moc"
