/*
 * Runs zorvane-capture against a collection site of 4 pages with 3 movies each, feeding it inputs
 * others could control. These include a page list read from a device, an endless pipe or an
 * overlong line, and a download folder where a symlink, FIFO or folder sits at the manifest's name
 * or a saved movie has been swapped for a link. capture runs the program through runProgram with
 * the system environment and a 60-second limit. writeList gives each list its own numbered file in
 * m_lists, and resumeArgs builds a download --resume --json run of 16 jobs over one list into one
 * folder. jsonLines reads back stdout or the zorvane-manifest.jsonl manifest as records.
 */
#include "support/collectionsite.h"
#include "support/e2esupport.h"
#include "support/files.h"
#include "support/programrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using zv::test::CollectionSite;
using zv::test::readFile;

namespace {

// Three movies per page is why one page gives 3 rows and two pages give 6 in the tests below.
CollectionSite::Plan sitePlan()
{
    CollectionSite::Plan plan;
    plan.pages = 4;
    plan.moviesPerPage = 3;
    return plan;
}

// Keeps only lines that parse as a JSON object; blank, partial or plain-text lines are dropped, so
// counts see records only.
QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            lines.append(doc.object());
    }
    return lines;
}

} // namespace

// zorvane-capture against what others control: the list of pages (a
// device, an endless pipe, a line without end) and a folder others can
// write (a symlink, a FIFO or a device planted where the manifest or a saved
// movie is).
class TstCaptureTrust : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostileLists_data();
    void hostileLists();
    void listIsReadAsPagesArrive();
    void plantedManifest_data();
    void plantedManifest();
    void plantedCopyIsNotSaved();
    void eachAddressIsSavedOncePerRun();

private:
    using Run = zv::test::ProgramRun;
    Run capture(const QStringList& args, const QByteArray& input = QByteArray())
    {
        return zv::test::runProgram(m_program, args, input, QProcessEnvironment::systemEnvironment(), 60000);
    }
    // Builds a download run in resume mode with JSON lines and 16 pages at a time, reading pages
    // from list and saving into dir.
    QStringList resumeArgs(const QString& list, const QString& dir) const
    {
        return {QStringLiteral("download"), QStringLiteral("--resume"), QStringLiteral("--json"), QStringLiteral("--jobs"),
                QStringLiteral("16"), QStringLiteral("--from"), list, dir};
    }
    QString writeList(const QStringList& pages);

    CollectionSite m_site{sitePlan()};
    QTemporaryDir m_lists;
    QString m_program;
};

void TstCaptureTrust::initTestCase()
{
    QVERIFY(m_site.start());
    m_program = zv::e2e::binDir() + QStringLiteral("/zorvane-capture");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
}

QString TstCaptureTrust::writeList(const QStringList& pages)
{
    // A static counter gives each call a new name (pages-1.txt, pages-2.txt, …), so lists never
    // overwrite each other and stay readable for later runs; the path is returned even if the file
    // could not be opened.
    static int count = 0;
    const QString path = m_lists.filePath(QStringLiteral("pages-%1.txt").arg(++count));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(pages.join(QLatin1Char('\n')).toUtf8() + '\n');
    return path;
}

void TstCaptureTrust::hostileLists_data()
{
    QTest::addColumn<QString>("shell"); // run through sh: $0 is the program, $1 a page
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorHas");
    QTest::addColumn<int>("rows"); // rows listed (of the page)
    // /dev/zero is a device, not a file or a pipe, so it is refused before any line is read: exit
    // 2, no rows.
    QTest::newRow("--from /dev/zero") << "exec \"$0\" list --from /dev/zero" << 2 << "not a file or a pipe" << 0;
    QTest::newRow("standard input on /dev/zero") << "exec \"$0\" list --from - < /dev/zero" << 2 << "not a file or a pipe" << 0;
    QTest::newRow("endless zeros through a pipe") << "cat /dev/zero | \"$0\" list --from -" << 2
                                                  << "not a text list of pages (a NUL byte in line 1)" << 0;
    QTest::newRow("a page, then zeros") << "{ echo \"$1\"; cat /dev/zero; } | \"$0\" list --from -" << 2
                                        << "NUL byte in line 2" << 3;
    // tr turns 3,000,000 zero bytes into x's; that line is passed over with a message, the page
    // after it still gives 3 rows, and the run exits 1.
    QTest::newRow("a line without end fails alone")
        << "{ head -c 3000000 /dev/zero | tr '\\0' x; echo; echo \"$1\"; } | \"$0\" list --from -" << 1
        << "standard input: line 1 is longer than 65536 bytes; passed over" << 3;
    // The same case from a 100,000-character line in a file, written under TMPDIR.
    QTest::newRow("long line in a file, then a page")
        << "{ head -c 100000 /dev/zero | tr '\\0' x; echo; echo \"$1\"; } > \"$TMPDIR/long.txt\"; exec \"$0\" list --from \"$TMPDIR/long.txt\""
        << 1 << "line 1 is longer than 65536 bytes" << 3;
}

void TstCaptureTrust::hostileLists()
{
    QFETCH(QString, shell);
    QFETCH(int, code);
    QFETCH(QString, errorHas);
    QFETCH(int, rows);
    QTemporaryDir scratch;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TMPDIR points at a scratch folder removed when the test ends, so long.txt does not outlive
    // the run.
    env.insert(QStringLiteral("TMPDIR"), scratch.path());
    const Run run = zv::test::runProgram(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), shell, m_program, m_site.pageUrl(0)},
                                         {}, env, 60000);
    // A reported allocation failure means the long or endless input was taken into memory whole.
    QVERIFY2(!run.err.contains("bad_alloc"), run.err.right(300).constData());
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(errorHas.toUtf8()), run.err.right(300).constData());
    // Rows are counted as newlines on stdout.
    QCOMPARE(int(run.out.count('\n')), rows);
    // What is shown of a long line is its start, cut.
    QVERIFY2(!run.err.contains(QByteArray(200, 'x')), "the whole line was echoed");
    // For an overlong line the message shows its start, 80 x's and "...", but never 200 x's in a
    // row.
    if (errorHas.contains(QLatin1String("longer")))
        QVERIFY2(run.err.contains(QByteArray(80, 'x') + "..."), run.err.left(300).constData());
}

void TstCaptureTrust::listIsReadAsPagesArrive()
{
    // The rows of a page come while the list is still open: a list piped in
    // from a program that goes on is read as it comes, not waited for.
    QProcess process;
    // --jobs 1 with --from - reads the list from standard input, which stays open after the first
    // address.
    process.start(m_program, {QStringLiteral("list"), QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--from"),
                              QStringLiteral("-")});
    QVERIFY(process.waitForStarted());
    process.write(m_site.pageUrl(0).toUtf8() + '\n');
    QByteArray out;
    const QDeadlineTimer deadline(60000);
    // Polls once a second until 3 rows arrive, the deadline passes or the program exits.
    while (out.count('\n') < 3 && !deadline.hasExpired() && process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        out += process.readAllStandardOutput();
    }
    QCOMPARE(out.count('\n'), 3);
    // The program is still running, so the rows came before the end of the list.
    QCOMPARE(process.state(), QProcess::Running);
    process.write(m_site.pageUrl(1).toUtf8() + '\n');
    // Closing standard input ends the list; both pages then give 6 rows and exit 0.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(out.count('\n'), 6);
}

void TstCaptureTrust::plantedManifest_data()
{
    QTest::addColumn<QString>("planted");
    QTest::addColumn<QString>("errorHas");
    QTest::newRow("symlink to the user's file") << "link" << "symbolic link";
    QTest::newRow("symlink to a file not there yet") << "dangling" << "symbolic link";
    QTest::newRow("symlink to /dev/zero") << "zerolink" << "symbolic link";
    QTest::newRow("FIFO") << "fifo" << "a FIFO, not a plain file";
    QTest::newRow("folder") << "folder" << "a folder, not a plain file";
}

void TstCaptureTrust::plantedManifest()
{
    QFETCH(QString, planted);
    QFETCH(QString, errorHas);
    QTemporaryDir home;
    QTemporaryDir shared;
    // A file outside the shared folder whose content must be left exactly as written.
    const QString victim = home.filePath(QStringLiteral(".bashrc"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("alias ls='ls -F'\n");
    }
    const QString manifest = shared.filePath(QStringLiteral("zorvane-manifest.jsonl"));
    // Puts at the manifest's name either a symlink (to the outside file, a missing file or
    // /dev/zero), a FIFO or a folder.
    if (planted == u"link")
        QVERIFY(QFile::link(victim, manifest));
    else if (planted == u"dangling")
        QVERIFY(QFile::link(home.filePath(QStringLiteral(".profile")), manifest));
    else if (planted == u"zerolink")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), manifest));
    else if (planted == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(manifest).constData(), 0666), 0);
    else
        QVERIFY(QDir(shared.path()).mkdir(QStringLiteral("zorvane-manifest.jsonl")));

    // The resume run must stop with exit 2, naming both the manifest and what was found at its
    // place.
    const Run run = capture(resumeArgs(writeList({m_site.pageUrl(0)}), shared.path()));
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains(errorHas.toUtf8()), run.err.constData());
    QVERIFY2(run.err.contains("zorvane-manifest.jsonl"), run.err.constData());
    QCOMPARE(readFile(victim), QByteArray("alias ls='ls -F'\n"));
    // The dangling link's target must not have been created through the link.
    QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral(".profile"))));
    // Nothing saved: the run stops before any movie.
    QCOMPARE(QDir(shared.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 1);
}

void TstCaptureTrust::plantedCopyIsNotSaved()
{
    // A movie saved and recorded; then its file is replaced by a symlink to a
    // file outside the folder with the recorded size and SHA-256.
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString list = writeList({m_site.pageUrl(1)});
    // The first run saves page 1's 3 movies and records each in the manifest.
    const Run first = capture(resumeArgs(list, dir.path()));
    QCOMPARE(first.code, 0);
    const QList<QJsonObject> records = jsonLines(readFile(dir.filePath(QStringLiteral("zorvane-manifest.jsonl"))));
    QCOMPARE(records.size(), 3);
    const QString name = records.first().value(QStringLiteral("file")).toString();
    const QString address = records.first().value(QStringLiteral("address")).toString();
    const QString copy = elsewhere.filePath(QStringLiteral("copy.swf"));
    // Moves the saved movie out of the folder and leaves a symlink to it under the recorded name,
    // so size and content still match the record.
    QVERIFY(QFile::rename(dir.filePath(name), copy));
    QVERIFY(QFile::link(copy, dir.filePath(name)));

    const Run second = capture(resumeArgs(list, dir.path()));
    QCOMPARE(second.code, 0);
    int skipped = 0;
    for (const QJsonObject& line : jsonLines(second.out)) {
        if (line.value(QStringLiteral("address")).toString() == address) {
            // The linked copy must not count as saved: the movie is fetched again into a plain
            // file inside the folder.
            QVERIFY2(!line.value(QStringLiteral("skipped")).toBool(), "the planted link counted as saved");
            const QString file = line.value(QStringLiteral("file")).toString();
            QVERIFY(QFileInfo(file).isFile() && !QFileInfo(file).isSymLink());
            QCOMPARE(QFileInfo(file).dir().absolutePath(), QDir(dir.path()).absolutePath());
        } else {
            skipped += line.value(QStringLiteral("skipped")).toBool() ? 1 : 0;
        }
    }
    QCOMPARE(skipped, 2);
    // The link still exists at the recorded name, so the new save went to a different file.
    QVERIFY(QFileInfo(dir.filePath(name)).isSymLink()); // left as it was
    QVERIFY(second.err.contains("; 1 movies saved, 0 failed, 2 already saved"));
}

void TstCaptureTrust::eachAddressIsSavedOncePerRun()
{
    // One page of three movies listed 40 times, 16 pages at once.
    QTemporaryDir dir;
    QStringList pages;
    // 40 listings of one 3-movie page give 120 movie rows for 3 distinct addresses.
    for (int i = 0; i < 40; ++i)
        pages << m_site.pageUrl(2);
    const Run run = capture(resumeArgs(writeList(pages), dir.path()));
    QCOMPARE(run.code, 0);
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("*.swf")}, QDir::Files);
    QCOMPARE(files.size(), 3);
    QCOMPARE(jsonLines(readFile(dir.filePath(QStringLiteral("zorvane-manifest.jsonl")))).size(), 3);
    int saved = 0;
    for (const QJsonObject& line : jsonLines(run.out)) {
        // No row may carry an error, and each must name one of the 3 files on disk.
        QVERIFY2(!line.contains(QStringLiteral("error")), qPrintable(line.value(QStringLiteral("error")).toString()));
        saved += line.value(QStringLiteral("skipped")).toBool() ? 0 : 1;
        QVERIFY(files.contains(QFileInfo(line.value(QStringLiteral("file")).toString()).fileName()));
    }
    QCOMPARE(saved, 3);
    // 3 saved and 117 already saved add up to the 120 rows.
    QVERIFY2(run.err.contains("; 3 movies saved, 0 failed, 117 already saved"), run.err.right(200).constData());
}

QTEST_GUILESS_MAIN(TstCaptureTrust)
#include "tst_capturetrust.moc"
