/*
 * Runs the built zorvane-capture download with --aria2 against a real aria2 process and a
 * generated collection site, both on the local machine. It checks the exit code, stdout, stderr
 * and the target folder. initTestCase must start the site and aria2 before any test runs, and
 * cleanupTestCase stops aria2. Every test goes through capture, which puts the download word in
 * front of the arguments. The cases are a refused secret, the three ways of handing over the
 * secret, a file: address on a local page, and an address where nothing listens.
 */
#include "support/collectionsite.h"
#include "support/aria2process.h"
#include "support/e2esupport.h"
#include "support/files.h"
#include "support/localports.h"
#include "support/programrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QtTest>

using zv::test::Aria2Process;
using zv::test::CollectionSite;
using zv::test::readFile;
using zv::test::writeFile;

using zv::test::freeLocalPort;

namespace {

// Twelve pages of three movies each, with page 7 missing and one movie of page 11 failing. A full
// run therefore yields one page error, one movie error and (12 - 1) * 3 - 1 = 32 complete movies.
CollectionSite::Plan sitePlan()
{
    CollectionSite::Plan plan;
    plan.pages = 12;
    plan.moviesPerPage = 3;
    plan.missing = {7};
    plan.badMovie = {11};
    return plan;
}

} // namespace

// zorvane-capture download --aria2: the movies handed to a real aria2 with
// its secret, on 127.0.0.1.
class TstCaptureAria2 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wrongSecretIsAClearError();
    void deliversTheMovies_data();
    void deliversTheMovies();
    void refusesFileAddresses();
    void nothingAnswers();

private:
    using Run = zv::test::ProgramRun;
    Run capture(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());
    QString aria2Url() const { return m_aria2.url(); }

    // Declared before m_aria2 because members are initialised in declaration order, so the secret
    // already exists when m_aria2 is built from it.
    const QString m_secret = QStringLiteral("the-download-machine's-secret");
    CollectionSite m_site{sitePlan()};
    Aria2Process m_aria2{m_secret};
    // Holds the secret files, the page list and the local page that the tests write.
    QTemporaryDir m_files;
    QString m_program;
};

void TstCaptureAria2::initTestCase()
{
    // Skips the whole test case when aria2c cannot be found, before the site or aria2 is started.
    if (!Aria2Process::installed())
        QSKIP("aria2c is not installed (Debian package aria2)");
    QVERIFY(m_site.start());
    m_program = zv::e2e::binDir() + QStringLiteral("/zorvane-capture");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
    QVERIFY(m_aria2.start());
}

void TstCaptureAria2::cleanupTestCase()
{
    QVERIFY(m_aria2.stop());
}

TstCaptureAria2::Run TstCaptureAria2::capture(const QStringList& args, const QProcessEnvironment& env)
{
    // The empty input gives the program nothing on stdin, and env lets a test choose which secret
    // variable the program sees.
    return zv::test::runProgram(m_program, QStringList{QStringLiteral("download")} + args, {}, env);
}

void TstCaptureAria2::wrongSecretIsAClearError()
{
    QTemporaryDir target;
    const QString wrong = m_files.filePath(QStringLiteral("wrong"));
    QVERIFY(writeFile(wrong, "not-the-secret\n"));
    // The page address is only there to make the arguments complete; with the wrong secret nothing
    // may be saved or printed on stdout.
    const Run run = capture({QStringLiteral("--aria2"), aria2Url(), QStringLiteral("--aria2-secret-file"), wrong,
                             m_site.pageUrl(0), target.path()});
    // Exit code 2, the same as for bad arguments in the batch tests, with exactly one stderr line
    // that names the refusal and the aria2 address.
    QCOMPARE(run.code, 2);
    QVERIFY2(run.err.contains("refused the secret"), run.err.constData());
    QVERIFY(run.err.contains(aria2Url().toUtf8()));
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(run.out.isEmpty());
    QVERIFY(QDir(target.path()).isEmpty());
}

void TstCaptureAria2::deliversTheMovies_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("secret from a file") << QStringLiteral("file");
    QTest::newRow("secret from the environment") << QStringLiteral("environment");
    QTest::newRow("secret on the command line") << QStringLiteral("option");
}

void TstCaptureAria2::deliversTheMovies()
{
    QFETCH(QString, source);
    QTemporaryDir target;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removed first so that an inherited ZORVANE_ARIA2_SECRET cannot supply the secret in the file
    // and option rows; only the environment row puts it back.
    env.remove(QStringLiteral("ZORVANE_ARIA2_SECRET"));
    QStringList args{QStringLiteral("--aria2"), aria2Url()};
    if (source == u"file") {
        const QString secret = m_files.filePath(QStringLiteral("secret"));
        // The trailing newline is kept because the program must accept a secret file that ends in
        // one.
        QVERIFY(writeFile(secret, m_secret.toUtf8() + '\n'));
        args << QStringLiteral("--aria2-secret-file") << secret;
    } else if (source == u"environment")
        env.insert(QStringLiteral("ZORVANE_ARIA2_SECRET"), m_secret);
    else
        args << QStringLiteral("--aria2-secret") << m_secret;
    const QString list = m_files.filePath(QStringLiteral("pages.txt"));
    // All twelve page addresses, joined by line breaks with no final one.
    QVERIFY(writeFile(list, m_site.pageUrls().join(QLatin1Char('\n')).toUtf8()));
    args << QStringLiteral("--json") << QStringLiteral("--jobs") << QStringLiteral("3") << QStringLiteral("--from") << list
         << target.path();
    const Run run = capture(args, env);
    QCOMPARE(run.code, 1); // page 7 is missing, a movie of page 11 fails

    static const QRegularExpression moviePattern(QStringLiteral("/movie/(\\d+)/(\\d+)\\.swf$"));
    int complete = 0;
    int errors = 0;
    int pageErrors = 0;
    for (const QByteArray& text : run.out.split('\n')) {
        if (text.isEmpty())
            continue;
        const QJsonObject line = QJsonDocument::fromJson(text).object();
        QVERIFY2(!line.isEmpty(), text.constData());
        // A line without an address stands for a page that could not be read, which here is only
        // page 7.
        if (!line.contains(QStringLiteral("address"))) {
            ++pageErrors;
            continue;
        }
        const QRegularExpressionMatch match = moviePattern.match(line.value(QStringLiteral("address")).toString());
        QVERIFY(match.hasMatch());
        const QJsonObject aria2 = line.value(QStringLiteral("aria2")).toObject();
        QVERIFY2(!aria2.value(QStringLiteral("gid")).toString().isEmpty(), text.constData());
        // Only the failing movie of page 11 may carry an error, and aria2 must report it with
        // status error.
        if (line.contains(QStringLiteral("error"))) {
            ++errors;
            QCOMPARE(aria2.value(QStringLiteral("status")).toString(), QStringLiteral("error"));
            QCOMPARE(match.captured(1).toInt(), 11);
            continue;
        }
        ++complete;
        QCOMPARE(aria2.value(QStringLiteral("status")).toString(), QStringLiteral("complete"));
        const QString file = line.value(QStringLiteral("file")).toString();
        QCOMPARE(QFileInfo(file).dir().path(), target.path());
        // Its name, or aria2's free name beside a taken one (name.1.swf).
        const QString name = line.value(QStringLiteral("name")).toString();
        // Drops the four characters of ".swf". For a name "x.swf" the saved file may then be
        // "x.swf" or, when that name is taken, "x.1.swf", "x.2.swf" and so on.
        const QString stem = name.left(name.size() - 4);
        QVERIFY2(QRegularExpression(QStringLiteral("^%1(\\.\\d+)?\\.swf$").arg(QRegularExpression::escape(stem)))
                     .match(QFileInfo(file).fileName())
                     .hasMatch(),
                 qPrintable(file + u' ' + name));
        const QByteArray expected =
            CollectionSite::movie(match.captured(1).toInt(), match.captured(2).toInt(), m_site.plan().movieBytes);
        QCOMPARE(readFile(file), expected);
        // The reported byte count must equal the real size of the movie.
        QCOMPARE(line.value(QStringLiteral("bytes")).toInteger(), expected.size());
    }
    QCOMPARE(pageErrors, 1);
    QCOMPARE(errors, 1);
    // For this plan: one page error, one movie error and 32 complete movies.
    QCOMPARE(complete, (12 - 1) * 3 - 1);
    // aria2 replaced nothing: one file per movie.
    // (aria2 removes its control files, name.swf.aria2, just after the last bytes.)
    QTRY_COMPARE_WITH_TIMEOUT(QDir(target.path()).entryList(QDir::Files).size(), complete, 5000);
}

void TstCaptureAria2::refusesFileAddresses()
{
    // A local page may name a local file, which the command line itself would
    // copy; aria2 is not handed it.
    const QString movie = m_files.filePath(QStringLiteral("private.swf"));
    QVERIFY(writeFile(movie, "private bytes"));
    const QString page = m_files.filePath(QStringLiteral("local.html"));
    // The page is a local file whose embed names another local file by a file: URL.
    QVERIFY(writeFile(page, "<embed src=\"" + QUrl::fromLocalFile(movie).toString().toUtf8() + "\">"));
    QTemporaryDir target;
    const Run run = capture({QStringLiteral("--aria2"), aria2Url(), QStringLiteral("--aria2-secret"), m_secret,
                             QStringLiteral("--json"), page, target.path()});
    // Exit 1 and a single JSON line whose error lists the schemes aria2 may be given; the absence
    // of an aria2 field shows that aria2 never saw the address.
    QCOMPARE(run.code, 1);
    const QJsonObject line = QJsonDocument::fromJson(run.out.trimmed()).object();
    QVERIFY2(line.value(QStringLiteral("error")).toString().contains(QLatin1String("http, https, ftp and sftp")),
             run.out.constData());
    QVERIFY(!line.contains(QStringLiteral("aria2")));
    QVERIFY(QDir(target.path()).isEmpty());
}

void TstCaptureAria2::nothingAnswers()
{
    QTemporaryDir target;
    // freeLocalPort gives a port nobody listens on. A silent JSON-RPC address is a failure of the
    // run (exit 1), not a bad argument (exit 2).
    const Run run = capture({QStringLiteral("--aria2"), QStringLiteral("http://127.0.0.1:%1/jsonrpc").arg(freeLocalPort()),
                             m_site.pageUrl(0), target.path()});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("nothing answers"), run.err.constData());
}

QTEST_GUILESS_MAIN(TstCaptureAria2)
#include "tst_capturearia2.moc"
