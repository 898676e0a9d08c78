/*
 * Runs the built zorvane-capture list and download commands over a generated site of 200 pages. It
 * checks the JSON lines on stdout, the summary on stderr, the saved files and the manifest, while
 * progressTextFits calls zv::progressText directly. initTestCase starts the site and finds the
 * program. capture can feed bytes to stdin, and writeList puts page addresses into fresh files
 * under m_lists. movieOf reads the page and movie numbers back out of a movie address, and
 * expectedSaved derives from the plan how many movies a full download should save. Every count in
 * the checks follows from sitePlan.
 */
#include "tools/capture/captureprogress.h"
#include "support/collectionsite.h"
#include "support/e2esupport.h"
#include "support/programrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using zv::test::CollectionSite;

namespace {

// 200 pages: every 20th (from 7) missing, every 25th (from 3) slow, and the
// first movie of every 30th (from 11) answering 500.
CollectionSite::Plan sitePlan()
{
    // These rules make 10 pages missing (7, 27, ... 187), 8 slow and 7 with a bad movie (11, 41,
    // ... 191). No bad page is also missing, so a full download saves 190 * 3 - 7 = 563 movies.
    CollectionSite::Plan plan;
    plan.pages = 200;
    plan.moviesPerPage = 3;
    for (int n = 0; n < plan.pages; ++n) {
        if (n % 20 == 7)
            plan.missing.insert(n);
        if (n % 25 == 3)
            plan.slow.insert(n);
        if (n % 30 == 11)
            plan.badMovie.insert(n);
    }
    return plan;
}

// Returns an empty list as soon as one non-empty line is not a JSON object, so a single malformed
// line makes a caller's emptiness check fail instead of passing unnoticed.
QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            return {};
        lines.append(doc.object());
    }
    return lines;
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Gives an empty array when the file cannot be opened, so a comparison with the expected bytes
    // fails instead of the test stopping.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// zorvane-capture list and download over collections of pages, run as the
// program it is against a generated site.
class TstCaptureBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void collectionSavesEveryMovieOnce();
    void resumeSkipsWhatIsSavedWhole();
    void listJsonLines();
    void pagesFromStandardInput();
    void exitStatus_data();
    void exitStatus();
    void badArguments_data();
    void badArguments();
    void progressLineFitsTheTerminal();
    void progressTextFits_data();
    void progressTextFits();

private:
    using Run = zv::test::ProgramRun;
    Run capture(const QStringList& args, const QByteArray& input = QByteArray());
    QString writeList(const QStringList& pages);
    // The movie an address names, checked against the site: (page, movie).
    static std::optional<std::pair<int, int>> movieOf(const QString& address);
    int expectedSaved() const;

    CollectionSite m_site{sitePlan()};
    QTemporaryDir m_lists;
    QString m_program;
};

void TstCaptureBatch::initTestCase()
{
    QVERIFY(m_site.start());
    m_program = zv::e2e::binDir() + QStringLiteral("/zorvane-capture");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
}

TstCaptureBatch::Run TstCaptureBatch::capture(const QStringList& args, const QByteArray& input)
{
    return zv::test::runProgram(m_program, args, input);
}

QString TstCaptureBatch::writeList(const QStringList& pages)
{
    // The counter lives across all calls in the process, so every list gets a fresh name
    // (pages-1.txt, pages-2.txt, ...) and no test reads a list left by another. Each address is
    // written on its own line, followed by a final line break.
    static int count = 0;
    const QString path = m_lists.filePath(QStringLiteral("pages-%1.txt").arg(++count));
    QFile file(path);
    // A failed open is not reported; the path is returned all the same.
    if (file.open(QIODevice::WriteOnly))
        file.write(pages.join(QLatin1Char('\n')).toUtf8() + '\n');
    return path;
}

std::optional<std::pair<int, int>> TstCaptureBatch::movieOf(const QString& address)
{
    // Only addresses ending in /movie/<page>/<movie>.swf match. ".../movie/41/0.swf" gives (41,
    // 0), and anything else gives nullopt.
    static const QRegularExpression pattern(QStringLiteral("/movie/(\\d+)/(\\d+)\\.swf$"));
    const QRegularExpressionMatch match = pattern.match(address);
    if (!match.hasMatch())
        return std::nullopt;
    return std::make_pair(match.captured(1).toInt(), match.captured(2).toInt());
}

int TstCaptureBatch::expectedSaved() const
{
    const CollectionSite::Plan& plan = m_site.plan();
    int saved = 0;
    // Missing pages add nothing, and each other page adds its movies less one if it has a bad
    // movie, which comes to 563 for this plan.
    for (int n = 0; n < plan.pages; ++n) {
        if (!plan.missing.contains(n))
            saved += plan.moviesPerPage - (plan.badMovie.contains(n) ? 1 : 0);
    }
    return saved;
}

void TstCaptureBatch::collectionSavesEveryMovieOnce()
{
    // Four pages at once, all proposing the same names in the same second:
    // each movie is saved whole under a name of its own.
    QTemporaryDir target;
    const CollectionSite::Plan& plan = m_site.plan();
    const Run run = capture({QStringLiteral("download"), QStringLiteral("--jobs"), QStringLiteral("4"),
                             QStringLiteral("--json"), QStringLiteral("--from"), writeList(m_site.pageUrls()),
                             target.path()});
    QCOMPARE(run.code, 1);
    QVERIFY2(!run.err.contains('\r'), run.err.constData()); // no progress line off a terminal
    const QList<QJsonObject> lines = jsonLines(run.out);
    QVERIFY(!lines.isEmpty());

    int pageErrors = 0;
    int failed = 0;
    QSet<QString> files;
    for (const QJsonObject& line : lines) {
        const QString page = line.value(QStringLiteral("page")).toString();
        QVERIFY(!page.isEmpty());
        // A line without an address stands for a page, and here each such page must be a missing
        // one answering 404.
        if (!line.contains(QStringLiteral("address"))) {
            ++pageErrors;
            QVERIFY(line.value(QStringLiteral("error")).toString().contains(QLatin1String("404")));
            continue;
        }
        const auto movie = movieOf(line.value(QStringLiteral("address")).toString());
        QVERIFY(movie.has_value());
        QCOMPARE(page, m_site.pageUrl(movie->first));
        QVERIFY(line.value(QStringLiteral("name")).toString().startsWith(QLatin1String("Flash_")));
        if (line.contains(QStringLiteral("error"))) {
            ++failed;
            // Only the first movie (number 0) of a bad page may fail, with a 500 and no file.
            QCOMPARE(movie->second, 0);
            QVERIFY(plan.badMovie.contains(movie->first));
            QVERIFY(line.value(QStringLiteral("error")).toString().contains(QLatin1String("500")));
            QVERIFY(!line.contains(QStringLiteral("file")));
            continue;
        }
        const QString file = line.value(QStringLiteral("file")).toString();
        const QByteArray expected = CollectionSite::movie(movie->first, movie->second, plan.movieBytes);
        QCOMPARE(readAll(file), expected);
        QCOMPARE(line.value(QStringLiteral("bytes")).toInteger(), expected.size());
        QCOMPARE(line.value(QStringLiteral("sha256")).toString().toLatin1(), sha256Hex(expected));
        // The same path twice would mean that one movie was written over another.
        QVERIFY2(!files.contains(file), qPrintable(file));
        files.insert(file);
    }
    // For this plan: 10 page errors, 7 failed movies and 563 distinct files.
    QCOMPARE(pageErrors, plan.missing.size());
    QCOMPARE(failed, plan.badMovie.size());
    QCOMPARE(files.size(), expectedSaved());
    // Nothing else in the folder: no file was written over, none left behind.
    const QStringList inFolder = QDir(target.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(inFolder.size(), files.size());
    // Pages of one second propose one name: the free-name rule was at work.
    QVERIFY(std::any_of(inFolder.begin(), inFolder.end(), [](const QString& name) { return name.endsWith(QLatin1String("-2.swf")); }));
    // For this plan the text is "190 pages read, 10 failed; 563 movies saved, 7 failed, 0 already
    // saved".
    const QByteArray summary = QStringLiteral("%1 pages read, %2 failed; %3 movies saved, %4 failed, 0 already saved")
                                   .arg(plan.pages - plan.missing.size())
                                   .arg(plan.missing.size())
                                   .arg(expectedSaved())
                                   .arg(plan.badMovie.size())
                                   .toUtf8();
    // On failure only the last 300 bytes of stderr are shown, where the summary should be.
    QVERIFY2(run.err.contains(summary), run.err.right(300).constData());
}

void TstCaptureBatch::resumeSkipsWhatIsSavedWhole()
{
    QTemporaryDir target;
    const QString list = writeList(m_site.pageUrls());
    // All three runs use the same arguments, so only the contents of the folder and the manifest
    // differ between them.
    const QStringList args{QStringLiteral("download"), QStringLiteral("--resume"), QStringLiteral("--json"),
                           QStringLiteral("--jobs"), QStringLiteral("3"), QStringLiteral("--from"), list, target.path()};
    const Run first = capture(args);
    QCOMPARE(first.code, 1);
    // The manifest lies in the target folder, and after the first run it must hold one JSON record
    // per saved movie, 563 in all.
    const QString manifestPath = target.filePath(QStringLiteral("zorvane-manifest.jsonl"));
    QList<QJsonObject> records = jsonLines(readAll(manifestPath));
    QCOMPARE(records.size(), expectedSaved());

    // Damage one saved movie and remove another; the run was cut while
    // writing its last record.
    const QString damaged = target.filePath(records.at(10).value(QStringLiteral("file")).toString());
    const QString removed = target.filePath(records.at(20).value(QStringLiteral("file")).toString());
    const QByteArray damagedBytes = readAll(damaged);
    {
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Cut to half its length, so its content no longer matches its record.
        file.write(damagedBytes.left(damagedBytes.size() / 2));
    }
    QVERIFY(QFile::remove(removed));
    {
        QFile manifest(manifestPath);
        QVERIFY(manifest.open(QIODevice::Append));
        // An unfinished record with no closing brace and no line break, as if a run had stopped
        // mid-write.
        manifest.write("{\"address\":\"http://127.0.0.1/cut");
    }

    const Run second = capture(args);
    QCOMPARE(second.code, 1);
    int skipped = 0;
    QStringList saved;
    for (const QJsonObject& line : jsonLines(second.out)) {
        // Skipped lines must still point at whole movie bytes; any other line with a file is a
        // movie saved anew.
        if (line.value(QStringLiteral("skipped")).toBool()) {
            ++skipped;
            const auto movie = movieOf(line.value(QStringLiteral("address")).toString());
            QVERIFY(movie.has_value());
            QCOMPARE(readAll(line.value(QStringLiteral("file")).toString()),
                     CollectionSite::movie(movie->first, movie->second, m_site.plan().movieBytes));
        } else if (line.contains(QStringLiteral("file"))) {
            saved << line.value(QStringLiteral("address")).toString();
        }
    }
    // All but the two spoiled movies are skipped (563 - 2 = 561), and exactly the damaged and
    // removed addresses are saved again.
    QCOMPARE(skipped, expectedSaved() - 2);
    QCOMPARE(QSet<QString>(saved.begin(), saved.end()),
             (QSet<QString>{records.at(10).value(QStringLiteral("address")).toString(),
                            records.at(20).value(QStringLiteral("address")).toString()}));
    // The damaged file is the user's to judge: kept, the movie saved beside it.
    QCOMPARE(readAll(damaged), damagedBytes.left(damagedBytes.size() / 2));
    // For this plan the expected tail is "; 2 movies saved, 7 failed, 561 already saved".
    QVERIFY(second.err.contains(QStringLiteral("; 2 movies saved, %1 failed, %2 already saved")
                                    .arg(m_site.plan().badMovie.size())
                                    .arg(expectedSaved() - 2)
                                    .toUtf8()));
    // The torn line is passed over and the records after it are whole.
    const QList<QByteArray> manifestLines = readAll(manifestPath).split('\n');
    int whole = 0;
    for (const QByteArray& line : manifestLines)
        whole += QJsonDocument::fromJson(line).isObject() ? 1 : 0;
    // 565 whole lines: the 563 first records plus the two new ones. The torn fragment does not
    // parse, so each new record has to start on a line of its own.
    QCOMPARE(whole, expectedSaved() + 2);

    // A third run finds everything saved and writes nothing.
    const int files = int(QDir(target.path()).entryList(QDir::Files).size());
    // The file count is taken before the third run, damaged file and its replacement copy
    // included, and the run must leave it unchanged.
    const Run third = capture(args);
    QCOMPARE(third.code, 1); // the bad movies still fail
    QCOMPARE(int(QDir(target.path()).entryList(QDir::Files).size()), files);
    // The expected tail is "; 0 movies saved, 7 failed, 563 already saved", so both re-saved
    // movies now count as already saved.
    QVERIFY(third.err.contains(QStringLiteral("; 0 movies saved, %1 failed, %2 already saved")
                                   .arg(m_site.plan().badMovie.size())
                                   .arg(expectedSaved())
                                   .toUtf8()));
}

void TstCaptureBatch::listJsonLines()
{
    // list saves nothing, so no target folder is given.
    const Run run = capture({QStringLiteral("list"), QStringLiteral("--json"), QStringLiteral("--jobs"),
                             QStringLiteral("3"), QStringLiteral("--from"), writeList(m_site.pageUrls())});
    QCOMPARE(run.code, 1);
    QSet<QString> addresses;
    int pageErrors = 0;
    for (const QJsonObject& line : jsonLines(run.out)) {
        // In list output only unreadable pages carry an error; every other line names a movie and
        // its page.
        if (line.contains(QStringLiteral("error"))) {
            ++pageErrors;
            continue;
        }
        const auto movie = movieOf(line.value(QStringLiteral("address")).toString());
        QVERIFY(movie.has_value());
        QCOMPARE(line.value(QStringLiteral("page")).toString(), m_site.pageUrl(movie->first));
        QVERIFY(line.value(QStringLiteral("name")).toString().endsWith(QLatin1String(".swf")));
        addresses.insert(line.value(QStringLiteral("address")).toString());
    }
    const CollectionSite::Plan& plan = m_site.plan();
    QCOMPARE(pageErrors, plan.missing.size());
    // 190 readable pages times 3 movies gives 570 distinct addresses, bad movies included.
    QCOMPARE(addresses.size(), (plan.pages - plan.missing.size()) * plan.moviesPerPage);
    QVERIFY(run.err.contains(QStringLiteral("%1 pages read, %2 failed; %3 movies")
                                 .arg(plan.pages - plan.missing.size())
                                 .arg(plan.missing.size())
                                 .arg(addresses.size())
                                 .toUtf8()));
}

void TstCaptureBatch::pagesFromStandardInput()
{
    // Comment lines, blank lines and lines of spaces are passed over, and spaces around an address
    // are trimmed. Page 2 sits behind a # and so must not be read.
    const QByteArray input = "# the first pages\n\n" + m_site.pageUrl(0).toUtf8() + "\n   \n  " + m_site.pageUrl(1).toUtf8()
                             + "  \n#" + m_site.pageUrl(2).toUtf8() + "\n";
    // "-" as the list file means standard input.
    const Run run = capture({QStringLiteral("list"), QStringLiteral("--from"), QStringLiteral("-")}, input);
    QCOMPARE(run.code, 0);
    // Without --json each row is tab-separated, with the address in the second field.
    const QStringList rows = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two pages of three movies each give 6 rows.
    QCOMPARE(rows.size(), 2 * m_site.plan().moviesPerPage);
    QSet<int> pages;
    for (const QString& row : rows) {
        const auto movie = movieOf(row.section(QLatin1Char('\t'), 1));
        QVERIFY(movie.has_value());
        pages.insert(movie->first);
    }
    QCOMPARE(pages, (QSet<int>{0, 1}));
}

void TstCaptureBatch::exitStatus_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("code");
    // Exit 0 only when every page is read and every movie saved. Page 7 is missing and page 11 has
    // a bad movie, so either one gives 1, while an empty list is no failure.
    QTest::newRow("every page read, every movie saved") << QList<int>{0, 1, 2, 3} << 0;
    QTest::newRow("a page missing") << QList<int>{0, 7, 1} << 1;
    QTest::newRow("a movie failing") << QList<int>{11, 0} << 1;
    QTest::newRow("no pages at all") << QList<int>{} << 0;
}

void TstCaptureBatch::exitStatus()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, code);
    QStringList urls;
    for (int page : pages)
        urls << m_site.pageUrl(page);
    QTemporaryDir target;
    const Run run = capture({QStringLiteral("download"), QStringLiteral("--from"), writeList(urls), target.path()});
    QCOMPARE(run.code, code);
    // The summary is the last line of stderr.
    const QList<QByteArray> errLines = run.err.trimmed().split('\n');
    // The input is trimmed first so that a final line break does not leave an empty last element.
    QVERIFY2(errLines.last().startsWith("zorvane-capture: ") && errLines.last().contains("pages read"),
             run.err.constData());
}

void TstCaptureBatch::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // Port 1 only makes the --aria2 rows complete; each row must still end with the argument exit
    // code 2.
    const QString aria2 = QStringLiteral("http://127.0.0.1:1/jsonrpc");
    QTest::newRow("no jobs") << QStringList{"list", "--jobs", "0", "--from", "-"};
    QTest::newRow("jobs not a number") << QStringList{"list", "--jobs=many", "--from", "-"};
    QTest::newRow("--from without a file") << QStringList{"list", "--from"};
    // A list file and a page address may not be given together.
    QTest::newRow("--from and a page") << QStringList{"list", "--from", "-", "page.html"};
    QTest::newRow("page list missing") << QStringList{"download", "--from", "/nonexistent/pages.txt", "/tmp"};
    QTest::newRow("--resume for list") << QStringList{"list", "--resume", "page.html"};
    QTest::newRow("--json with a value") << QStringList{"list", "--json=yes", "page.html"};
    QTest::newRow("--aria2 for list") << QStringList{"list", "--aria2", aria2, "page.html"};
    QTest::newRow("--aria2 not http") << QStringList{"download", "--aria2", "ftp://h/jsonrpc", "page.html", "/tmp"};
    QTest::newRow("--aria2 with a relative DIR") << QStringList{"download", "--aria2", aria2, "page.html", "movies"};
    QTest::newRow("--aria2 with --resume") << QStringList{"download", "--aria2", aria2, "--resume", "p.html", "/tmp"};
    QTest::newRow("secret without --aria2") << QStringList{"download", "--aria2-secret", "s", "page.html", "/tmp"};
    QTest::newRow("secret file missing")
        << QStringList{"download", "--aria2", aria2, "--aria2-secret-file", "/nonexistent/secret", "p.html", "/tmp"};
    QTest::newRow("DIR not a directory") << QStringList{"download", "--from", "-", "/nonexistent/dir"};
}

void TstCaptureBatch::badArguments()
{
    QFETCH(QStringList, args);
    // Runs with empty stdin, which matters for the rows that read --from -.
    const Run run = capture(args);
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.startsWith("zorvane-capture: "), run.err.constData());
    QCOMPARE(run.err.count('\n'), 1); // one clear line
    QVERIFY(run.out.isEmpty());
}

void TstCaptureBatch::progressLineFitsTheTerminal()
{
    // On a terminal 40 columns wide (script(1) gives the program one), the
    // progress line is drawn and redrawn within 39 columns.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        QSKIP("script (util-linux) is not installed");
    QStringList urls;
    for (int n = 0; n < 30; ++n)
        urls << m_site.pageUrl(n);
    QTemporaryDir target;
    // stty sets the pseudo-terminal to 40 columns. stdout goes to /dev/null, so what script
    // records is stderr as drawn on the terminal.
    const QString command = QStringLiteral("stty cols 40 && exec '%1' download --jobs 2 --from '%2' '%3' >/dev/null")
                                .arg(m_program, writeList(urls), target.path());
    QProcess script;
    // -q keeps script quiet, -e passes on the command's exit code and -c runs the command. The
    // typescript goes to /dev/null while the session appears on script's stdout.
    script.start(QStringLiteral("script"), {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")});
    // Allows 120 s for 30 pages at two jobs, slow pages included.
    QVERIFY(script.waitForFinished(120000));
    QCOMPARE(script.exitCode(), 1); // page 7 is missing
    const QByteArray terminal = script.readAllStandardOutput();
    // A progress line is drawn as CR, erase-line, text, and stays until the
    // next CR; an error line after the erase ends in a line break (CR LF on
    // the terminal).
    const QList<QByteArray> drawn = terminal.split('\r');
    int lines = 0;
    for (qsizetype i = 0; i + 1 < drawn.size(); ++i) {
        const QByteArray& piece = drawn.at(i);
        // A piece counts only if it starts with the 3-byte erase sequence, has text after it, and
        // is not followed by a line feed, which would make it an error line instead of progress.
        if (!piece.startsWith("\033[K") || piece.size() == 3 || drawn.at(i + 1).startsWith('\n'))
            continue;
        const QByteArray text = piece.mid(3);
        // Measured in characters, not bytes, so a multi-byte symbol counts once.
        QVERIFY2(QString::fromUtf8(text).size() <= 39, text.constData());
        ++lines;
    }
    QVERIFY2(lines > 0, terminal.constData());
    // Either a progress form showing all 30 of 30 pages or the summary must have reached the
    // terminal.
    QVERIFY(terminal.contains("p 30/30") || terminal.contains("pages 30/30") || terminal.contains("pages read"));
}

void TstCaptureBatch::progressTextFits_data()
{
    QTest::addColumn<bool>("download");
    QTest::addColumn<int>("width");
    // Widths run from wide down to zero, each for download and for list, which makes ten rows.
    for (int width : {200, 80, 40, 12, 0}) {
        QTest::addRow("download, %d columns", width) << true << width;
        QTest::addRow("list, %d columns", width) << false << width;
    }
}

void TstCaptureBatch::progressTextFits()
{
    QFETCH(bool, download);
    QFETCH(int, width);
    // Large counts make the full text long, so the narrow widths force it to be shortened.
    zv::CaptureCounts counts;
    counts.pages = 123456;
    counts.pagesDone = 120000;
    counts.pagesFailed = 1234;
    counts.movies = 600000;
    counts.moviesSaved = 590000;
    counts.moviesFailed = 2000;
    counts.moviesSkipped = 8000;
    // 5 << 30 bytes is exactly 5 GiB, expected as "5.0 GiB".
    counts.bytes = qint64(5) << 30;
    const QString text = zv::progressText(counts, download, 1234.5, width);
    // This must hold even at width 0, where the text has to be empty.
    QVERIFY(text.size() <= width);
    // Only from 80 columns up must the page counts appear, and for download also the size and a
    // per-second rate.
    if (width >= 80) {
        QVERIFY2(text.contains(QLatin1String("120000/123456")), qPrintable(text));
        QVERIFY2(text.contains(QLatin1String("1234")), qPrintable(text));
        if (download)
            QVERIFY2(text.contains(QLatin1String("5.0 GiB")) && text.contains(QLatin1String("/s")), qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(TstCaptureBatch)
#include "tst_capturebatch.moc"
