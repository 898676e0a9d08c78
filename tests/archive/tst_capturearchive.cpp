// zorvane-capture archive, run as the program it is, against movies that load
// files at run time from a server on 127.0.0.1 whose files need the page as
// Referer and a session cookie.
#include "library/archive/archive.h"
#include "support/programrun.h"
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

#include <atomic>

using namespace zv;

namespace {

// The session cookie that the guarded routes demand. noCookieInOutput and exitStatus also check
// that its value never shows up in the run's output or files.
constexpr char kCookieName[] = "zvsession";
constexpr char kCookieValue[] = "c00kie-s3cret-value";
// Every run gets this play time, and loadKinds allows at most one second more of play.
constexpr int kPlaySeconds = 6;

struct KindCase {
    const char* name;
    LoadKind kind;
    // True for the three kinds whose loaded file is itself a movie. That movie loads a grandchild
    // text file, so these archives hold three files instead of two.
    bool loadsMovie; // the loaded file is a movie, which loads a file of its own
};

const KindCase kKinds[] = {
    {"loadMovie", LoadKind::LoadMovie, true},
    {"loadVariables", LoadKind::LoadVariables, false},
    {"xml", LoadKind::Xml, false},
    {"loadVars", LoadKind::LoadVars, false},
    {"movieClipLoader", LoadKind::MovieClipLoader, true},
    {"sound", LoadKind::Sound, false},
    {"loader", LoadKind::Loader, true},
    {"urlLoader", LoadKind::UrlLoader, false},
};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file reads as empty, which callers that require content treat as a failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Every file below dir, as paths relative to it.
QStringList filesBelow(const QString& dir)
{
    QStringList files;
    // Hidden and System entries are listed too, so leftover part files are not missed. Sorting
    // keeps the list stable for comparisons.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

QList<QJsonObject> jsonLines(const QByteArray& out)
{
    QList<QJsonObject> lines;
    for (const QByteArray& line : out.split('\n')) {
        // Blank lines are skipped. A line that is not a JSON object becomes an empty object, which
        // matches no address.
        if (!line.trimmed().isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}

} // namespace

// initTestCase adds every route, starts the server once and makes the one shared archive of all
// load kinds, which loadKinds and noCookieInOutput inspect. The other tests each run the program
// on a fresh folder.
class TstCaptureArchive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void loadKinds_data();
    void loadKinds();
    void exitStatus_data();
    void exitStatus();
    void existingFilesKeptOrReplaced();
    void linkInArchiveIsNotFollowed();
    void redirectWithDotDotStaysInside();
    void hugeBodyIsCut();
    void endlessChainEndsWithPlayTime();
    void tooManyRequests();
    void noCookieInOutput();
    void oneFetchPerAddress();

private:
    // Runs the archive command on dir with the given arguments and waits up to three minutes by
    // default.
    test::ProgramRun archive(const QStringList& args, const QString& dir, int timeoutMs = 180000);
    QString page(const QString& name) const { return m_server.url(QStringLiteral("/pages/%1.html").arg(name)); }
    // Serves path, the guarded files only to the page's Referer and the session cookie.
    void serve(const std::string& path, const QByteArray& body, const char* type, bool guarded);
    void servePage(const QString& name, const QString& moviePath, const QString& flashvars = {});
    bool allowed(const httplib::Request& request) const;

    test::TestHttpServer m_server;
    QTemporaryDir m_work;
    QString m_program;
    QString m_cookies;       // the cookies file with the session
    QByteArray m_expectedReferer; // empty: the page that asked
    // The one archive of every load kind, made once: DIR, stdout, stderr, exit.
    QTemporaryDir m_kindsDir;
    test::ProgramRun m_kindsRun;
    // Body of /open/changing.txt. The test sets it and the server's handler reads it, both under
    // m_mutex.
    QByteArray m_changing = "first version";
    // Counts GET and POST hits on /open/same.txt. oneFetchPerAddress resets it before reading it.
    std::atomic<int> m_sameHits{0};
    QMutex m_mutex;
};

bool TstCaptureArchive::allowed(const httplib::Request& request) const
{
    const std::string referer = request.get_header_value("Referer");
    const std::string cookie = request.get_header_value("Cookie");
    // rfind at position 0 is a prefix test, so any page under this server's /pages/ passes, and so
    // does the one address that exitStatus gives with --referer.
    const bool refererOk = referer.rfind(m_server.url(QStringLiteral("/pages/")).toStdString(), 0) == 0
        || referer == "http://referer.example/given";
    // The name=value pair may sit anywhere in the Cookie header, so "a=1; zvsession=..." passes
    // too. A missing header is an empty string and fails.
    return refererOk && cookie.find(std::string(kCookieName) + "=" + kCookieValue) != std::string::npos;
}

void TstCaptureArchive::serve(const std::string& path, const QByteArray& body, const char* type, bool guarded)
{
    // The lambda keeps its own copy of body, so each route still answers with its own bytes after
    // serve returns.
    m_server.server().Get(path, [this, body, type, guarded](const httplib::Request& request, httplib::Response& response) {
        // A refused request gets 403 and a short text. exitStatus expects the archive to record
        // that 403 without saving the body.
        if (guarded && !allowed(request)) {
            response.status = 403;
            response.set_content("refused", "text/plain");
            return;
        }
        response.set_content(body.constData(), size_t(body.size()), type);
    });
}

void TstCaptureArchive::servePage(const QString& name, const QString& moviePath, const QString& flashvars)
{
    // The object is 320 by 240, the sizes loadKinds expects the index to give for the movie.
    QByteArray html = "<html><body><object width=\"320\" height=\"240\"><param name=\"movie\" value=\""
        + moviePath.toUtf8() + "\">";
    if (!flashvars.isEmpty())
        html += "<param name=\"flashvars\" value=\"" + flashvars.toUtf8() + "\">";
    html += "</object></body></html>";
    serve(QStringLiteral("/pages/%1.html").arg(name).toStdString(), html, "text/html", false);
}

void TstCaptureArchive::initTestCase()
{
    // The program is found through ZV_BIN_DIR, and the whole test case stops if no executable is
    // there.
    m_program = qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-capture");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
    m_cookies = m_work.filePath(QStringLiteral("cookies.txt"));
    // Netscape format: tab-separated fields, the #HttpOnly_ prefix on the domain and 0 as expiry.
    // exitStatus builds its bad file from the same fields separated by spaces.
    QVERIFY(writeFile(m_cookies, QByteArray("# Netscape HTTP Cookie File\n#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\t")
                                     + kCookieName + '\t' + kCookieValue + '\n'));

    // Each kind: a page, its movie (guarded), and what the movie loads
    // (guarded); a loaded movie loads a text file of its own.
    for (const KindCase& k : kKinds) {
        const QString name = QString::fromLatin1(k.name);
        SwfOptions movie;
        // For each kind, the movie and what it loads sit under /guarded/<kind>/, so the server
        // answers them only with the page's Referer and the cookie.
        movie.loads = {RuntimeLoad{k.kind, QStringLiteral("/guarded/%1/loaded%2").arg(name, k.loadsMovie ? ".swf" : ".dat")}};
        serve(QStringLiteral("/guarded/%1/movie.swf").arg(name).toStdString(), makeSwf(movie),
              "application/x-shockwave-flash", true);
        if (k.loadsMovie) {
            SwfOptions child;
            child.background = 0x00FF00;
            // The Loader kind's child loads with UrlLoader, and every other child loads with Xml.
            child.loads = {RuntimeLoad{k.kind == LoadKind::Loader ? LoadKind::UrlLoader : LoadKind::Xml,
                                       QStringLiteral("/guarded/%1/grandchild.txt").arg(name)}};
            serve(QStringLiteral("/guarded/%1/loaded.swf").arg(name).toStdString(), makeSwf(child),
                  "application/x-shockwave-flash", true);
            serve(QStringLiteral("/guarded/%1/grandchild.txt").arg(name).toStdString(), "grandchild of " + name.toUtf8(),
                  "text/plain", true);
        } else {
            serve(QStringLiteral("/guarded/%1/loaded.dat").arg(name).toStdString(), "a=1&loaded=" + name.toUtf8(),
                  "text/plain", true);
        }
        // The flashvars are written with &amp; as HTML spells it. loadKinds expects the index to
        // hold them decoded, k=v&kind=<kind>.
        servePage(name, QStringLiteral("/guarded/%1/movie.swf").arg(name), QStringLiteral("k=v&amp;kind=") + name);
    }

    // A movie that loads a file that is not there, and one the page names
    // that is not there either.
    SwfOptions missingLoad;
    missingLoad.loads = {RuntimeLoad{LoadKind::LoadVariables, QStringLiteral("/nothing-here.txt")}};
    serve("/open/missing-load.swf", makeSwf(missingLoad), "application/x-shockwave-flash", false);
    servePage(QStringLiteral("missing-load"), QStringLiteral("/open/missing-load.swf"));
    servePage(QStringLiteral("missing-movie"), QStringLiteral("/open/no-such-movie.swf"));
    SwfOptions oddlyNamed;
    // A load address with spaces, é and an escaped slash in its query. The regular-expression
    // routes accept the path in whatever form it arrives, and exitStatus expects it recorded as
    // /open/data%20file%20%C3%A9.xml?a=1&b=%2F.
    oddlyNamed.loads = {RuntimeLoad{LoadKind::Xml, QStringLiteral("data file \u00e9.xml?a=1&b=%2F")}};
    m_server.server().Get(R"(/open/odd (.*)\.swf)", [bytes = makeSwf(oddlyNamed)](const httplib::Request&, httplib::Response& response) {
        response.set_content(bytes.constData(), size_t(bytes.size()), "application/x-shockwave-flash");
    });
    m_server.server().Get(R"(/open/data file (.*)\.xml)", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<odd/>", "text/xml");
    });
    servePage(QStringLiteral("odd-names"), QStringLiteral("/open/odd name%20\u00e9.swf"));
    // HTML served with the movie's type. exitStatus expects it saved with status 200 and a "could
    // not play" error, yet exit 0.
    serve("/open/not-a-movie.swf", "<html>this is no movie</html>", "application/x-shockwave-flash", false);
    servePage(QStringLiteral("not-a-movie"), QStringLiteral("/open/not-a-movie.swf"));

    // A movie whose file changes between two runs.
    SwfOptions changing;
    changing.loads = {RuntimeLoad{LoadKind::LoadVariables, QStringLiteral("/open/changing.txt")}};
    serve("/open/changing.swf", makeSwf(changing), "application/x-shockwave-flash", false);
    // Reads the current body under the lock, so a change made between two runs is served whole.
    m_server.server().Get("/open/changing.txt", [this](const httplib::Request&, httplib::Response& response) {
        const QMutexLocker lock(&m_mutex);
        response.set_content(m_changing.constData(), size_t(m_changing.size()), "text/plain");
    });
    servePage(QStringLiteral("changing"), QStringLiteral("/open/changing.swf"));

    // One address asked three times, once by POST.
    SwfOptions repeating;
    // The same address three times, the third by POST. Both methods share one handler, so
    // m_sameHits counts every fetch however it is asked.
    for (const LoadKind kind : {LoadKind::LoadVariables, LoadKind::Xml, LoadKind::LoadVarsPost})
        repeating.loads.append(RuntimeLoad{kind, QStringLiteral("/open/same.txt")});
    serve("/open/repeating.swf", makeSwf(repeating), "application/x-shockwave-flash", false);
    const auto same = [this](const httplib::Request&, httplib::Response& response) {
        ++m_sameHits;
        response.set_content("same=1", "text/plain");
    };
    m_server.server().Get("/open/same.txt", same);
    m_server.server().Post("/open/same.txt", same);
    servePage(QStringLiteral("repeating"), QStringLiteral("/open/repeating.swf"));

    // Hostile: a redirect to a path with "..".
    SwfOptions redirecting;
    redirecting.loads = {RuntimeLoad{LoadKind::LoadVariables, QStringLiteral("/hostile/redirect.txt")}};
    serve("/hostile/redirecting.swf", makeSwf(redirecting), "application/x-shockwave-flash", false);
    m_server.server().Get("/hostile/redirect.txt", [](const httplib::Request&, httplib::Response& response) {
        // The Location's dots climb above the root. A client that resolves them reaches
        // /etc/escaped.txt, which is served so the redirect has something to fetch.
        response.status = 302;
        response.set_header("Location", "/hostile/../../../../etc/escaped.txt");
    });
    m_server.server().Get("/etc/escaped.txt", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("where the redirect led", "text/plain");
    });
    servePage(QStringLiteral("redirect"), QStringLiteral("/hostile/redirecting.swf"));

    // Hostile: an endless body.
    SwfOptions huge;
    huge.loads = {RuntimeLoad{LoadKind::LoadVariables, QStringLiteral("/hostile/endless.dat")}};
    serve("/hostile/huge.swf", makeSwf(huge), "application/x-shockwave-flash", false);
    m_server.server().Get("/hostile/endless.dat", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
            // Each call writes one more 1 MiB block, and the provider never signals an end, so
            // only the client can stop the body.
            static const std::string block(1 << 20, 'z');
            return sink.write(block.data(), block.size());
        });
    });
    servePage(QStringLiteral("huge"), QStringLiteral("/hostile/huge.swf"));

    // Hostile: each movie loads the next one, without end.
    m_server.server().Get(R"(/hostile/chain/(\d+)\.swf)", [](const httplib::Request& request, httplib::Response& response) {
        // Movie n loads movie n+1, so the server never ends the chain.
        const int n = std::stoi(request.matches[1].str());
        SwfOptions next;
        next.loads = {RuntimeLoad{LoadKind::LoadMovie, QStringLiteral("/hostile/chain/%1.swf").arg(n + 1)}};
        const QByteArray bytes = makeSwf(next);
        response.set_content(bytes.constData(), size_t(bytes.size()), "application/x-shockwave-flash");
    });
    servePage(QStringLiteral("chain"), QStringLiteral("/hostile/chain/0.swf"));

    // Hostile: one movie that asks for more addresses than a movie may.
    SwfOptions many;
    // 1100 loads, past the 1000 requests that tooManyRequests expects the program to allow a
    // movie.
    for (int i = 0; i < 1100; ++i)
        many.loads.append(RuntimeLoad{LoadKind::LoadVariables, QStringLiteral("/hostile/many/%1.txt").arg(i)});
    serve("/hostile/many.swf", makeSwf(many), "application/x-shockwave-flash", false);
    m_server.server().Get(R"(/hostile/many/(\d+)\.txt)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("n=" + request.matches[1].str(), "text/plain");
    });
    servePage(QStringLiteral("many"), QStringLiteral("/hostile/many.swf"));

    QVERIFY(m_server.start());

    // Every kind in one run, two movies at a time.
    QStringList pages;
    for (const KindCase& k : kKinds)
        pages << page(QString::fromLatin1(k.name));
    const QString list = m_work.filePath(QStringLiteral("kinds.txt"));
    QVERIFY(writeFile(list, pages.join(QLatin1Char('\n')).toUtf8() + '\n'));
    // One run with --json, two jobs, the cookies file and the list of pages. Its result is logged
    // and kept, and each test that uses it checks the exit code itself.
    m_kindsRun = archive({QStringLiteral("--json"), QStringLiteral("--jobs"), QStringLiteral("2"),
                          QStringLiteral("--load-cookies"), m_cookies, QStringLiteral("--from"), list},
                         m_kindsDir.path());
    qInfo("archive of every kind: exit %d\n%s\n%s", m_kindsRun.code, m_kindsRun.out.constData(),
          m_kindsRun.err.constData());
}

test::ProgramRun TstCaptureArchive::archive(const QStringList& args, const QString& dir, int timeoutMs)
{
    // The archive command and the play time come first, then the test's arguments, and DIR last.
    QStringList all{QStringLiteral("archive"), QStringLiteral("--play-seconds"), QString::number(kPlaySeconds)};
    all << args << dir;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the player run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return test::runProgram(m_program, all, {}, env, timeoutMs);
}

// Each kind of load, archived with the Referer and the cookie the server
// wants: the movie, what it loads and what a loaded movie loads are saved in
// wget's layout with the server's bytes, and the index says who loaded what.
void TstCaptureArchive::loadKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("loadsMovie");
    for (const KindCase& k : kKinds)
        QTest::newRow(k.name) << QString::fromLatin1(k.name) << k.loadsMovie;
}

void TstCaptureArchive::loadKinds()
{
    QFETCH(QString, kind);
    QFETCH(bool, loadsMovie);
    // The shared run must have succeeded before any of its files are checked.
    QCOMPARE(m_kindsRun.code, 0);
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server.port());
    const QString movieUrl = m_server.url(QStringLiteral("/guarded/%1/movie.swf").arg(kind));
    const QString loadedUrl = m_server.url(QStringLiteral("/guarded/%1/loaded%2").arg(kind, loadsMovie ? ".swf" : ".dat"));

    QString error;
    const std::optional<archive::Index> index = archive::Index::read(m_kindsDir.path(), &error);
    QVERIFY2(index, qPrintable(error));
    QCOMPARE(index->skippedLines, 0);
    const archive::MovieRecord* movie = index->movieFor(movieUrl);
    QVERIFY(movie);
    QCOMPARE(movie->page, page(kind));
    QCOMPARE(movie->flashvars, QStringLiteral("k=v&kind=") + kind);
    QCOMPARE(movie->width, QStringLiteral("320"));
    QCOMPARE(movie->height, QStringLiteral("240"));

    QStringList urls{movieUrl, loadedUrl};
    if (loadsMovie)
        urls << m_server.url(QStringLiteral("/guarded/%1/grandchild.txt").arg(kind));
    for (const QString& url : urls) {
        const archive::ResourceRecord* record = index->resourceFor(url);
        QVERIFY2(record, qPrintable(url));
        QCOMPARE(record->status, 200);
        QCOMPARE(record->file, archive::relativePathFor(QUrl(url)));
        QVERIFY(record->file.startsWith(host + QLatin1Char('/')));
        const QByteArray saved = readFile(m_kindsDir.filePath(record->file));
        QVERIFY(!saved.isEmpty());
        QCOMPARE(record->bytes, qint64(saved.size()));
        // Size and SHA-256 describe the saved bytes exactly, and the hash is compared as
        // lower-case hex.
        QCOMPARE(record->sha256.toLatin1(), QCryptographicHash::hash(saved, QCryptographicHash::Sha256).toHex());
        // The page loaded the movie. Everything else, a loaded movie's grandchild included, is
        // recorded as loaded by the page's movie, not by the child.
        QCOMPARE(record->loadedBy, url == movieUrl ? page(kind) : movieUrl);
    }
    // Only the text bodies have known content to compare. The generated movies are checked by size
    // and hash.
    if (!loadsMovie)
        QCOMPARE(readFile(m_kindsDir.filePath(index->resourceFor(loadedUrl)->file)), "a=1&loaded=" + kind.toUtf8());

    // Its line of --json: the movie's file and what the run took.
    bool found = false;
    for (const QJsonObject& line : jsonLines(m_kindsRun.out)) {
        if (line.value(QStringLiteral("address")).toString() != movieUrl)
            continue;
        found = true;
        QVERIFY(!line.contains(QStringLiteral("error")));
        QCOMPARE(line.value(QStringLiteral("file")).toString(),
                 m_kindsDir.path() + QLatin1Char('/') + archive::relativePathFor(QUrl(movieUrl)));
        const QJsonObject stats = line.value(QStringLiteral("archive")).toObject();
        // saved counts the movie and its loads but not the page: 2, or 3 when a movie was loaded.
        QCOMPARE(stats.value(QStringLiteral("saved")).toInt(), int(urls.size()));
        QVERIFY(stats.value(QStringLiteral("played")).toDouble() <= kPlaySeconds + 1);
        qInfo("%s: %d requests, %d bytes, %.1f s in all, %.1f s played of %d, stopped by %s", qPrintable(kind),
              stats.value(QStringLiteral("requests")).toInt(), stats.value(QStringLiteral("bytes")).toInt(),
              stats.value(QStringLiteral("seconds")).toDouble(), stats.value(QStringLiteral("played")).toDouble(),
              kPlaySeconds, qPrintable(stats.value(QStringLiteral("stoppedBy")).toString()));
    }
    QVERIFY(found);
}

// 0 when every movie and every file that answered 200 was saved (an error
// answer is recorded, not a failure); 1 when a movie or such a file was not;
// 2 for bad arguments, a DIR that is not there, a bad cookies file.
void TstCaptureArchive::exitStatus_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("pageName");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<QString>("recordedPath"); // an address the index records with recordedStatus
    QTest::addColumn<int>("recordedStatus");
    // COOKIES and BAD are placeholders that exitStatus swaps for the paths of the good and the bad
    // cookies file.
    const QString cookies = QStringLiteral("COOKIES");
    // A load that answers 404 is recorded and the run still exits 0. A 404 for the movie or the
    // page fails the run with 1.
    QTest::newRow("a load answered 404") << QStringList{} << "missing-load" << 0 << "" << "/nothing-here.txt" << 404;
    QTest::newRow("the movie answered 404") << QStringList{} << "missing-movie" << 1 << "404"
                                            << "/open/no-such-movie.swf" << 404;
    QTest::newRow("addresses with spaces, accents and escapes") << QStringList{} << "odd-names" << 0 << ""
        << "/open/data%20file%20%C3%A9.xml?a=1&b=%2F" << 200;
    QTest::newRow("saved, but no movie") << QStringList{} << "not-a-movie" << 0 << "could not play"
                                         << "/open/not-a-movie.swf" << 200;
    // Without --load-cookies the guarded movie answers 403, which fails the run.
    QTest::newRow("no cookie: the movie refused") << QStringList{} << "xml" << 1 << "403"
                                                  << "/guarded/xml/movie.swf" << 403;
    // With the cookie and a Referer the server accepts, the movie's load is saved with 200.
    QTest::newRow("given referer") << QStringList{"--load-cookies", cookies, "--referer", "http://referer.example/given"}
                                   << "xml" << 0 << "" << "/guarded/xml/loaded.dat" << 200;
    QTest::newRow("a page that is not there") << QStringList{} << "no-such-page" << 1 << "404" << "" << 0;
    // Argument errors exit 2 and name the option. Here a second --play-seconds with 0 follows the
    // default one and is refused.
    QTest::newRow("play seconds out of range") << QStringList{"--play-seconds", "0"} << "xml" << 2 << "--play-seconds"
                                               << "" << 0;
    QTest::newRow("referer not an address") << QStringList{"--referer", "file:///etc/passwd"} << "xml" << 2
                                            << "--referer" << "" << 0;
    QTest::newRow("aria2 is for download") << QStringList{"--aria2", "http://127.0.0.1:1/jsonrpc"} << "xml" << 2
                                           << "--aria2" << "" << 0;
    QTest::newRow("live is not for archive") << QStringList{"--live"} << "xml" << 2 << "unknown option" << "" << 0;
    QTest::newRow("missing cookies file") << QStringList{"--load-cookies", "/nonexistent/cookies.txt"} << "xml" << 2
                                          << "/nonexistent/cookies.txt" << "" << 0;
    QTest::newRow("bad cookies file") << QStringList{"--load-cookies", "BAD"} << "xml" << 2 << "line 2" << "" << 0;
    // --dir-missing is a marker for this test only: exitStatus removes it and then does not create
    // DIR.
    QTest::newRow("DIR missing") << QStringList{"--dir-missing"} << "xml" << 2 << "not a directory" << "" << 0;
}

void TstCaptureArchive::exitStatus()
{
    QFETCH(QStringList, args);
    QFETCH(QString, pageName);
    QFETCH(int, code);
    QFETCH(QString, errorPart);
    QFETCH(QString, recordedPath);
    QFETCH(int, recordedStatus);
    QTemporaryDir dir;
    const QString bad = dir.filePath(QStringLiteral("bad-cookies.txt"));
    // The same fields as the good file, but separated by spaces.
    QVERIFY(writeFile(bad, QByteArray("# Netscape HTTP Cookie File\n127.0.0.1 FALSE / FALSE 0 ") + kCookieName + ' '
                               + kCookieValue + '\n'));
    for (QString& arg : args) {
        if (arg == u"COOKIES")
            arg = m_cookies;
        else if (arg == u"BAD")
            arg = bad;
    }
    const QString archiveDir = dir.filePath(QStringLiteral("archive"));
    // removeAll returns how many were removed, so zero means DIR is created as usual.
    if (!args.removeAll(QStringLiteral("--dir-missing")))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("archive")));
    const test::ProgramRun run = archive(QStringList(args) << page(pageName), archiveDir);
    QVERIFY2(run.code == code, run.err.constData());
    if (!errorPart.isEmpty())
        QVERIFY2(run.err.contains(errorPart.toUtf8()), run.err.constData());
    // No row may print the cookie's value on stderr.
    QVERIFY(!run.err.contains(kCookieValue));
    if (code == 2)
        QVERIFY(!QFileInfo::exists(archiveDir) || filesBelow(archiveDir).isEmpty());
    if (recordedPath.isEmpty())
        return;
    // What answered is recorded with its status; the body of an error answer is not saved.
    QString error;
    const std::optional<archive::Index> index = archive::Index::read(archiveDir, &error);
    QVERIFY2(index, qPrintable(error));
    const QString url = m_server.url(recordedPath);
    const archive::ResourceRecord* record = index->resourceFor(url);
    QVERIFY2(record, qPrintable(url));
    QCOMPARE(record->status, recordedStatus);
    const bool saved = QFileInfo::exists(archiveDir + QLatin1Char('/') + archive::relativePathFor(QUrl(url)));
    // For example, the 403 row has an empty file in its record and nothing on disk, while every
    // 200 row has both.
    QCOMPARE(saved, recordedStatus == 200);
    QCOMPARE(record->file.isEmpty(), recordedStatus != 200);
}

// The layout follows the address: a second run keeps an identical file as it
// is, and replaces a different one, saying so.
void TstCaptureArchive::existingFilesKeptOrReplaced()
{
    QTemporaryDir dir;
    {
        const QMutexLocker lock(&m_mutex);
        // Set under the lock, because the server's handler reads it.
        m_changing = "first version";
    }
    test::ProgramRun run = archive({page(QStringLiteral("changing"))}, dir.path());
    QVERIFY2(run.code == 0, run.err.constData());
    const QString file = dir.filePath(archive::relativePathFor(QUrl(m_server.url(QStringLiteral("/open/changing.txt")))));
    QCOMPARE(readFile(file), QByteArray("first version"));
    const QString movieFile = dir.filePath(archive::relativePathFor(QUrl(m_server.url(QStringLiteral("/open/changing.swf")))));
    const QDateTime movieTime = QFileInfo(movieFile).lastModified();
    // Keeps the movie file's metadata change time, which a rewrite or replacement would change, to
    // compare after the second run.
    const qint64 movieInode = QFileInfo(movieFile).fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch();

    {
        const QMutexLocker lock(&m_mutex);
        m_changing = "second version, longer";
    }
    run = archive({page(QStringLiteral("changing"))}, dir.path());
    QVERIFY2(run.code == 0, run.err.constData());
    QCOMPARE(readFile(file), QByteArray("second version, longer"));
    // stderr says replaced and names the text file, but does not mention the identical movie.
    QVERIFY2(run.err.contains("replaced") && run.err.contains("changing.txt"), run.err.constData());
    QVERIFY2(!run.err.contains("changing.swf"), run.err.constData()); // identical: kept
    QCOMPARE(QFileInfo(movieFile).lastModified(), movieTime);
    // The identical movie was not touched: its modification and change times are the same.
    QCOMPARE(QFileInfo(movieFile).fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch(), movieInode);
    // The index holds both runs; the later record stands.
    const std::optional<archive::Index> index = archive::Index::read(dir.path(), nullptr);
    QVERIFY(index);
    // The second run's record stands, so its bytes equal the length of the longer body.
    QCOMPARE(index->resourceFor(m_server.url(QStringLiteral("/open/changing.txt")))->bytes,
             qint64(QByteArray("second version, longer").size()));
    // No temporary .zv-archive- file is left behind.
    QVERIFY(filesBelow(dir.path()).filter(QStringLiteral(".zv-archive-")).isEmpty());
}

// A symbolic link in DIR where a host's folder goes leads nothing outside.
void TstCaptureArchive::linkInArchiveIsNotFollowed()
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    QVERIFY(QFile::link(outside.path(), dir.filePath(QStringLiteral("127.0.0.1:%1").arg(m_server.port()))));
    const test::ProgramRun run = archive({page(QStringLiteral("changing"))}, dir.path());
    // The run fails with 1, names the link, and leaves the outside folder empty.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("symbolic link"), run.err.constData());
    QVERIFY(filesBelow(outside.path()).isEmpty());
}

// A load that redirects to a path with "..": saved under the address the
// movie asked for, inside DIR.
void TstCaptureArchive::redirectWithDotDotStaysInside()
{
    QTemporaryDir parent;
    QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("archive")));
    const QString dir = parent.filePath(QStringLiteral("archive"));
    const test::ProgramRun run = archive({page(QStringLiteral("redirect"))}, dir);
    QVERIFY2(run.code == 0, run.err.constData());
    // Only archive is in parent, so the redirect's ".." created nothing beside DIR.
    QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("archive")});
    const QString requested = m_server.url(QStringLiteral("/hostile/redirect.txt"));
    // The redirect target's body is saved under the address the movie asked for, not under the
    // address it led to.
    QCOMPARE(readFile(dir + QLatin1Char('/') + archive::relativePathFor(QUrl(requested))),
             QByteArray("where the redirect led"));
    for (const QString& file : filesBelow(dir))
        QVERIFY2(!file.contains(QStringLiteral("..")) && !file.contains(QStringLiteral("etc")), qPrintable(file));
}

// An endless body stops at the bytes a movie may take: that file is not
// saved, and the run says so and fails.
void TstCaptureArchive::hugeBodyIsCut()
{
    QTemporaryDir dir;
    const test::ProgramRun run = archive({page(QStringLiteral("huge"))}, dir.path());
    // The cut file fails the run with 1 and is named on stderr.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains("endless.dat"), run.err.constData());
    QVERIFY(!QFileInfo::exists(
        dir.filePath(archive::relativePathFor(QUrl(m_server.url(QStringLiteral("/hostile/endless.dat")))))));
    qint64 total = 0;
    for (const QString& file : filesBelow(dir.path()))
        total += QFileInfo(dir.filePath(file)).size();
    // Less than 1 MiB in all. One block of the endless body alone is 1 MiB, so no part of it was
    // kept.
    QVERIFY(total < (qint64(1) << 20));
}

// Movies that load the next movie without end: the play time ends it, and
// everything that answered was saved.
void TstCaptureArchive::endlessChainEndsWithPlayTime()
{
    QTemporaryDir dir;
    const test::ProgramRun run = archive({QStringLiteral("--json"), page(QStringLiteral("chain"))}, dir.path());
    QVERIFY2(run.code == 0, run.err.constData());
    const QList<QJsonObject> lines = jsonLines(run.out);
    QCOMPARE(lines.size(), 1);
    const QJsonObject stats = lines.first().value(QStringLiteral("archive")).toObject();
    // stoppedBy is "time": the play limit ended the chain, not an error or the request limit.
    QCOMPARE(stats.value(QStringLiteral("stoppedBy")).toString(), QStringLiteral("time"));
    // More than three requests shows the chain was followed several links deep.
    QVERIFY(stats.value(QStringLiteral("requests")).toInt() > 3);
    const QStringList chain = filesBelow(dir.path()).filter(QStringLiteral("/hostile/chain/"));
    // Every chain movie that answered is on disk and counted in saved.
    QCOMPARE(chain.size(), stats.value(QStringLiteral("saved")).toInt());
    qInfo("chain: %d movies in %d s", int(chain.size()), kPlaySeconds);
}

// A movie that asks for more addresses than a movie may: the rest is not
// fetched, and the run fails saying so.
void TstCaptureArchive::tooManyRequests()
{
    QTemporaryDir dir;
    const test::ProgramRun run = archive({QStringLiteral("--json"), page(QStringLiteral("many"))}, dir.path());
    QCOMPARE(run.code, 1);
    // stderr states the 1000-request limit, and some loads were saved, but fewer than the limit.
    QVERIFY2(run.err.contains("more than 1000 requests"), run.err.constData());
    const QStringList saved = filesBelow(dir.path()).filter(QStringLiteral("/hostile/many/"));
    QVERIFY(saved.size() < 1000);
    QVERIFY(saved.size() > 0);
}

// The cookie goes to the server and nowhere else: not into a file of the
// archive, not onto stdout or stderr.
void TstCaptureArchive::noCookieInOutput()
{
    QCOMPARE(m_kindsRun.code, 0);
    QVERIFY(!m_kindsRun.out.contains(kCookieValue));
    QVERIFY(!m_kindsRun.err.contains(kCookieValue));
    // Every file of the shared archive, the index included, is searched for the value.
    for (const QString& file : filesBelow(m_kindsDir.path()))
        QVERIFY2(!readFile(m_kindsDir.filePath(file)).contains(kCookieValue), qPrintable(file));
}

// A movie that asks for one address three times (once by POST): one fetch,
// one file, one line in the index, and each request answered.
void TstCaptureArchive::oneFetchPerAddress()
{
    QTemporaryDir dir;
    // m_sameHits is a member that other runs could have raised, so it is reset first.
    m_sameHits = 0;
    const test::ProgramRun run = archive({QStringLiteral("--json"), page(QStringLiteral("repeating"))}, dir.path());
    QVERIFY2(run.code == 0, run.err.constData());
    // Three asks reach the server once, so the later asks are answered from the first fetch.
    QCOMPARE(m_sameHits.load(), 1);
    const QString url = m_server.url(QStringLiteral("/open/same.txt"));
    const QList<QByteArray> lines = readFile(dir.filePath(QLatin1String(archive::indexFileName))).split('\n');
    int recorded = 0;
    for (const QByteArray& line : lines)
        recorded += QJsonDocument::fromJson(line).object().value(QStringLiteral("url")).toString() == url ? 1 : 0;
    QCOMPARE(recorded, 1);
    QCOMPARE(readFile(dir.filePath(archive::relativePathFor(QUrl(url)))), QByteArray("same=1"));
    const QList<QJsonObject> out = jsonLines(run.out);
    QCOMPARE(out.size(), 1);
    const QJsonObject stats = out.first().value(QStringLiteral("archive")).toObject();
    // requests counts each ask, 4. fetched counts what reached the server, 2: the movie and
    // same.txt once.
    QCOMPARE(stats.value(QStringLiteral("requests")).toInt(), 4); // the movie and the address three times
    QCOMPARE(stats.value(QStringLiteral("fetched")).toInt(), 2);
}

// The test itself makes no GUI application. The player runs inside the program under test.
QTEST_GUILESS_MAIN(TstCaptureArchive)
#include "tst_capturearchive.moc"
