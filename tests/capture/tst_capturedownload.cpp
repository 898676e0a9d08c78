/*
 * Runs the built zorvane-capture download on single pages and checks exit codes, stdout, stderr
 * and the target folder. The pages are either HTML files written to temporary folders, whose
 * embeds point at MovieServer, or pages served by a second test server that try to reach a local
 * file. initTestCase starts both servers, writes the secret file and registers the hostile pages
 * before m_pages starts, then finds the program through ZV_BIN_DIR. Every test goes through
 * capture, which puts download in front of the arguments. stdout lists one saved path per line.
 */
#include "library/core/movierow.h"
#include "support/movieserver.h"
#include "support/programrun.h"

#include <QDir>
#include <QFile>
#include <QDateTime>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

#include <httplib.h>

using zv::test::MovieServer;

// zorvane-capture download, run as the program it is.
class TstCaptureDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void savesEveryMovie();
    void namesEachFailure();
    void badArguments_data();
    void badArguments();
    void missingDirectoryIsNotCreated();
    void pageWithoutMovies();
    void localFilesOnlyForLocalPages_data();
    void localFilesOnlyForLocalPages();
    void concurrentRunsLoseNothing();
    void existingFileIsNeverReplaced();

private:
    using Run = zv::test::ProgramRun;
    Run capture(const QStringList& args);
    QString writePage(const QTemporaryDir& dir, const QStringList& movies);

    MovieServer m_server;
    zv::test::TestHttpServer m_pages; // hostile pages, set up once
    QTemporaryDir m_secrets;          // a local file the web must not reach
    QString m_program;
};

void TstCaptureDownload::initTestCase()
{
    QVERIFY(m_server.start());
    QFile secret(m_secrets.filePath(QStringLiteral("secret.swf")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("not for the web");
    secret.close();
    // secretDir ends in a slash, so a relative src under that base resolves inside m_secrets.
    const QByteArray secretUrl = QUrl::fromLocalFile(secret.fileName()).toString().toUtf8();
    const QByteArray secretDir = QUrl::fromLocalFile(m_secrets.path()).toString().toUtf8() + '/';
    // The three pages are an absolute file: movie, the same movie with the scheme in capitals
    // (mid(4) drops the lowercase "file"), and a file: base with a relative movie.
    const QList<QPair<QByteArray, QByteArray>> pages{
        {"/file-movie.html", "<embed src=\"" + secretUrl + "\">"},
        {"/file-movie-capitals.html", "<embed src=\"FILE" + secretUrl.mid(4) + "\">"},
        {"/file-base.html", "<base href=\"" + secretDir + "\"><embed src=\"secret.swf\">"},
    };
    for (const auto& [path, body] : pages) {
        // body is captured by value, so each handler keeps its own page after the loop ends.
        m_pages.server().Get(path.toStdString(), [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body.constData(), size_t(body.size()), "text/html");
        });
    }
    QVERIFY(m_pages.start());
    // Unlike the batch tests, the directory comes straight from the ZV_BIN_DIR variable.
    m_program = qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-capture");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
}

void TstCaptureDownload::concurrentRunsLoseNothing()
{
    // Runs in one second name their movies alike: each takes free names, so
    // every movie of every run is kept whole.
    QTemporaryDir pageDir;
    QTemporaryDir target;
    const QString page = writePage(pageDir, {QStringLiteral("/swf/movie.swf"), QStringLiteral("/swf/movie2.swf")});
    constexpr int runs = 3;
    QList<QProcess*> processes;
    // All three runs are started before any is waited on, so they scan and pick names at about the
    // same time. Each process is parented to the test object.
    for (int i = 0; i < runs; ++i) {
        auto* process = new QProcess(this);
        process->start(m_program, {QStringLiteral("download"), page, target.path()});
        processes << process;
    }
    QStringList saved;
    for (QProcess* process : processes) {
        QVERIFY(process->waitForFinished(60000));
        QCOMPARE(process->exitCode(), 0);
        // Each run prints the path of every movie it saved.
        saved += QString::fromUtf8(process->readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        delete process;
    }
    QCOMPARE(saved.size(), 2 * runs);
    // Six distinct paths mean that no two runs reported the same file.
    QCOMPARE(QSet<QString>(saved.begin(), saved.end()).size(), 2 * runs); // no name printed twice
    int movies[2] = {0, 0};
    for (const QString& path : saved) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Sorted by content: 'A' is the payload of /swf/movie.swf and 'B' that of /swf/movie2.swf,
        // the order savesEveryMovie checks.
        if (bytes == MovieServer::moviePayload('A'))
            ++movies[0];
        else if (bytes == MovieServer::moviePayload('B'))
            ++movies[1];
    }
    QCOMPARE(movies[0], runs);
    QCOMPARE(movies[1], runs);
    // Exactly six files, hidden ones included, so nothing was replaced or left behind.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), 2 * runs);
}

void TstCaptureDownload::existingFileIsNeverReplaced()
{
    // The name a run proposes is made of the time of the scan: files of that
    // name (read-only ones) are in place for every second the run may take.
    QTemporaryDir pageDir;
    QTemporaryDir target;
    const QString page = writePage(pageDir, {QStringLiteral("/swf/movie.swf")});
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    // Twenty seconds of names starting now, so the run's proposed name is taken whatever second it
    // scans in.
    for (int s = 0; s < 20; ++s) {
        const QString name = zv::movieFileName(now.addSecs(s), 1);
        QFile file(target.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own " + name.toUtf8());
        file.close();
        // Read-only for the owner too, so a write over these files would fail as well as show in
        // the content check below.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner));
        taken << name;
    }
    const Run run = capture({page, target.path()});
    QCOMPARE(run.code, 0);
    const QStringList saved = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(saved.size(), 1);
    const QString name = QFileInfo(saved.first()).fileName();
    // A taken name "<name>.swf" must lead to "<name>-2.swf".
    QVERIFY2(name.endsWith(QLatin1String("-2.swf")), qPrintable(name));
    // Dropping "-2.swf" (6 characters) and adding ".swf" must give back one of the taken names.
    QVERIFY(taken.contains(name.left(name.size() - 6) + QLatin1String(".swf")));
    QFile movie(saved.first());
    QVERIFY(movie.open(QIODevice::ReadOnly));
    QCOMPARE(movie.readAll(), MovieServer::moviePayload('A'));
    // Each of the twenty files must keep its own text.
    for (const QString& old : taken) {
        QFile file(target.filePath(old));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), "the user's own " + old.toUtf8());
    }
}

TstCaptureDownload::Run TstCaptureDownload::capture(const QStringList& args)
{
    // No stdin input, and the inherited environment is passed through unchanged.
    return zv::test::runProgram(m_program, QStringList{QStringLiteral("download")} + args, {},
                            QProcessEnvironment::systemEnvironment(), 60000);
}

QString TstCaptureDownload::writePage(const QTemporaryDir& dir, const QStringList& movies)
{
    // Each movie becomes one embed with an absolute MovieServer address; with no movies the page
    // has no embeds.
    QByteArray html = "<html><head><title>movies</title></head><body>\n";
    for (const QString& movie : movies)
        html += "<embed src=\"" + m_server.url(movie).toUtf8() + "\" width=\"100\" height=\"100\">\n";
    html += "</body></html>\n";
    const QString path = dir.filePath(QStringLiteral("page.html"));
    QFile file(path);
    // A failed write is not reported; the path is returned all the same.
    if (file.open(QIODevice::WriteOnly))
        file.write(html);
    return path;
}

void TstCaptureDownload::savesEveryMovie()
{
    QTemporaryDir pageDir;
    QTemporaryDir target;
    const QString page = writePage(pageDir, {QStringLiteral("/swf/movie.swf"), QStringLiteral("/swf/movie2.swf")});
    const Run run = capture({page, target.path()});
    QCOMPARE(run.code, 0);
    QVERIFY2(!run.err.contains('\r'), run.err.constData()); // no progress bar off a terminal

    const QStringList saved = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Saved in page order, so movie.swf ('A') comes first and movie2.swf ('B') second.
    QCOMPARE(saved.size(), 2);
    QFile first(saved.at(0));
    QFile second(saved.at(1));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(second.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), MovieServer::moviePayload('A'));
    QCOMPARE(second.readAll(), MovieServer::moviePayload('B'));
    // Exactly two files and nothing hidden, such as a partial download.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    for (const QString& path : saved)
        QVERIFY(QFileInfo(path).fileName().startsWith(QLatin1String("Flash_")));
}

void TstCaptureDownload::namesEachFailure()
{
    QTemporaryDir pageDir;
    QTemporaryDir target;
    // Three failing addresses surround one good movie, and the good one comes right after the
    // first failure.
    const QString page = writePage(pageDir, {QStringLiteral("/swf/missing.swf"), QStringLiteral("/swf/movie.swf"),
                                             QStringLiteral("/swf/empty.swf"), QStringLiteral("/swf/reset.swf")});
    const Run run = capture({page, target.path()});
    QCOMPARE(run.code, 1);
    // The failures are named; the good movie after a failure is still saved.
    QVERIFY2(run.err.contains("/swf/missing.swf"), run.err.constData());
    QVERIFY(run.err.contains("404"));
    QVERIFY(run.err.contains("/swf/empty.swf"));
    QVERIFY(run.err.contains("/swf/reset.swf"));
    // A movie that was saved is not mentioned on stderr.
    QVERIFY(!run.err.contains("/swf/movie.swf"));
    QVERIFY(run.err.contains("3 of 4 movies not saved"));
    const QStringList saved = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(saved.size(), 1);
    // The folder holds only the saved movie and nothing from the failed ones.
    QCOMPARE(QDir(target.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(saved.first()).fileName()});
}

void TstCaptureDownload::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // A leading @ marks a path that badArguments turns into a MovieServer address.
    QTest::newRow("nothing") << QStringList{};
    QTest::newRow("page only") << QStringList{QStringLiteral("page.html")};
    QTest::newRow("three words") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("a"), QStringLiteral("/tmp")};
    QTest::newRow("unreadable page") << QStringList{QStringLiteral("/nonexistent/page.html"), QStringLiteral("/tmp")};
    // Unlike a missing page in a list, a single page that cannot be read is an argument error,
    // exit 2.
    QTest::newRow("page answering 404") << QStringList{QStringLiteral("@/missing"), QStringLiteral("/tmp")};
}

void TstCaptureDownload::badArguments()
{
    QFETCH(QStringList, args);
    for (QString& arg : args) {
        // For example "@/missing" becomes the MovieServer address of /missing.
        if (arg.startsWith(QLatin1Char('@')))
            arg = m_server.url(arg.mid(1));
    }
    const Run run = capture(args);
    QCOMPARE(run.code, 2);
    QVERIFY(run.err.startsWith("zorvane-capture: "));
    QVERIFY(run.out.isEmpty());
}

void TstCaptureDownload::missingDirectoryIsNotCreated()
{
    QTemporaryDir pageDir;
    const QString page = writePage(pageDir, {QStringLiteral("/swf/movie.swf")});
    const QString gone = pageDir.filePath(QStringLiteral("gone"));
    const Run run = capture({page, gone});
    QCOMPARE(run.code, 2);
    // Exit 2, and the directory does not appear, so the program does not create DIR.
    QVERIFY(!QFileInfo::exists(gone));
}

void TstCaptureDownload::pageWithoutMovies()
{
    QTemporaryDir pageDir;
    QTemporaryDir target;
    // A page with no embeds is no failure: exit 0, nothing printed and nothing saved.
    const Run run = capture({writePage(pageDir, {}), target.path()});
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.isEmpty());
    QVERIFY(QDir(target.path()).isEmpty());
}

QTEST_GUILESS_MAIN(TstCaptureDownload)
// A page from the web cannot make the command line copy a local file, neither
// by a file: address nor by a file: base; a local page can.
void TstCaptureDownload::localFilesOnlyForLocalPages_data()
{
    QTest::addColumn<QString>("page"); // a path on the hostile server, or "local"
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("file: movie on an http page") << QStringLiteral("/file-movie.html") << 1
                                                 << QByteArray("fetched only for a page that is a local file");
    QTest::newRow("FILE: movie on an http page") << QStringLiteral("/file-movie-capitals.html") << 1
                                                 << QByteArray("fetched only for a page that is a local file");
    // The base row only demands a 404 on stderr and no saved file, so the local file is not
    // copied.
    QTest::newRow("file: base on an http page") << QStringLiteral("/file-base.html") << 1 << QByteArray("404");
    // The local row expects no error text, and an empty QByteArray is found in any stderr.
    QTest::newRow("file: movie on a local page") << QStringLiteral("local") << 0 << QByteArray();
}

void TstCaptureDownload::localFilesOnlyForLocalPages()
{
    QFETCH(QString, page);
    QFETCH(int, code);
    QFETCH(QByteArray, error);
    QTemporaryDir target;
    QTemporaryDir pageDir;
    // Computed for every row; the local row then replaces it with the path of a page file.
    QString address = m_pages.url(page);
    if (page == u"local") {
        address = pageDir.filePath(QStringLiteral("page.html"));
        QFile file(address);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The same file: address the hostile pages use, but on a local page it must be copied.
        file.write("<embed src=\"" + QUrl::fromLocalFile(m_secrets.filePath(QStringLiteral("secret.swf"))).toString().toUtf8()
                   + "\">");
    }
    const Run run = capture({address, target.path()});
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(error), run.err.constData());
    const QStringList saved = QDir(target.path()).entryList(QDir::Files | QDir::Hidden);
    if (code == 0) {
        QCOMPARE(saved.size(), 1);
        QFile copy(target.filePath(saved.first()));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy must hold the bytes written in initTestCase.
        QCOMPARE(copy.readAll(), QByteArray("not for the web"));
    } else {
        QVERIFY2(saved.isEmpty(), qPrintable(saved.join(u' ')));
        // Each page names one movie, hence "1 of 1".
        QVERIFY(run.err.contains("1 of 1 movies not saved"));
    }
}

#include "tst_capturedownload.moc"
