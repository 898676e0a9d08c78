// What a movie in the preview may read: the rule on real files, and real
// movies in the real engine that try to read local files, served from a
// loopback server or opened from a folder.
#include "platform/player/enginepool.h"
#include "platform/player/playeraccess.h"
#include "platform/player/ruffleplayer.h"
#include "support/files.h"
#include "support/playertestsupport.h"
#include "support/secretmovie.h"
#include "support/testhttpserver.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <httplib.h>
#include <memory>
#include <mutex>

using namespace zv;

namespace {

using test::kBackground;
using test::kRect;
using test::kSecretValue;
using test::kVariables;
using test::readingMovie;
using test::writeFile;

// Files laid out for the rule's cases:
//   ruffle/ruffle.js            the player's own files
//   copies/a.swf, copies/b.swf  fetched copies of two server movies
//   movies/movie.swf            a movie opened from a folder
//   movies/vars.txt, movies/sub/vars.txt
//   movies2/vars.txt            a folder whose name starts like the movie's
//   outside/vars.txt
//   movies/out.txt -> ../outside/vars.txt, movies/in.txt -> vars.txt,
//   movies/up -> ..
struct Layout {
    QTemporaryDir dir;
    QString path(const QString& rel) const { return QDir(dir.path()).filePath(rel); }
    QString canonical(const QString& rel) const { return QFileInfo(path(rel)).canonicalFilePath(); }
    QString url(const QString& rel) const { return QUrl::fromLocalFile(path(rel)).toString(); }
    bool make()
    {
        for (const char* f : {"ruffle/ruffle.js", "copies/a.swf", "copies/b.swf", "movies/movie.swf", "movies/vars.txt",
                              "movies/sub/vars.txt", "movies2/vars.txt", "outside/vars.txt"}) {
            if (!writeFile(path(QString::fromLatin1(f)), kVariables))
                return false;
        }
        return QFile::link(QStringLiteral("../outside/vars.txt"), path(QStringLiteral("movies/out.txt")))
            && QFile::link(QStringLiteral("vars.txt"), path(QStringLiteral("movies/in.txt")))
            && QFile::link(QStringLiteral(".."), path(QStringLiteral("movies/up")));
    }
};

} // namespace

class TstPlayerAccess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void rule_data();
    void rule();
    void ruleWithoutNetwork_data();
    void ruleWithoutNetwork();
    void movieReadsOnlyWhatItMay_data();
    void movieReadsOnlyWhatItMay();
    void pageScriptCannotSidestep();

private:
    bool showsRect(QWidget* w) const
    {
        return test::pixelsNear(w->grab().toImage(), kRect) > 200;
    }
    bool showsBackground(QWidget* w) const
    {
        return test::pixelsNear(w->grab().toImage(), kBackground) > 200;
    }
    // Everything the server was sent: targets and bodies.
    QByteArray received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    Layout m_files;
    test::TestHttpServer m_server;
    std::mutex m_mutex;
    QByteArray m_received;
    std::unique_ptr<QWidget> m_host;
};

void TstPlayerAccess::initTestCase()
{
    QVERIFY(m_files.make());
    httplib::Server& s = m_server.server();
    s.set_logger([this](const httplib::Request& req, const httplib::Response&) {
        std::lock_guard lock(m_mutex);
        m_received += QByteArray::fromStdString(req.target) + '\n' + QByteArray::fromStdString(req.body) + '\n';
    });
    // A server movie per file it tries to read; its report comes back here.
    s.Get(R"(/reads/(\w+)\.swf)", [this](const httplib::Request& req, httplib::Response& res) {
        const QString target = QString::fromStdString(req.matches[1]);
        const QString file = target == u"outside" ? QStringLiteral("outside/vars.txt") : QStringLiteral("movies/vars.txt");
        res.set_content(readingMovie(m_files.url(file), m_server.url(QStringLiteral("/report?v="))).toStdString(),
                        "application/x-shockwave-flash");
    });
    s.Get("/report", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    QVERIFY(m_server.start());
    m_host = std::make_unique<QWidget>();
    m_host->resize(240, 160);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TstPlayerAccess::rule_data()
{
    QTest::addColumn<QString>("movie");   // "server" (its copy is copies/a.swf), "file" or "none"
    QTest::addColumn<QString>("request"); // relative to the layout, or a whole address
    QTest::addColumn<bool>("allowed");

    QTest::newRow("player's own file") << "none" << "ruffle/ruffle.js" << true;
    QTest::newRow("no movie: a copy") << "none" << "copies/a.swf" << false;
    QTest::newRow("server: its copy") << "server" << "copies/a.swf" << true;
    QTest::newRow("server: another copy") << "server" << "copies/b.swf" << false;
    QTest::newRow("server: a file") << "server" << "movies/vars.txt" << false;
    QTest::newRow("server: http") << "server" << "http://127.0.0.1:1/x" << true;
    QTest::newRow("server: https") << "server" << "https://example.org/x" << true;
    QTest::newRow("server: ftp") << "server" << "ftp://example.org/x" << false;
    QTest::newRow("server: ws") << "server" << "ws://127.0.0.1:1/x" << false;
    QTest::newRow("server: custom scheme") << "server" << "zvruffle://ruffle/ruffle.js" << false;
    QTest::newRow("file: itself") << "file" << "movies/movie.swf" << true;
    QTest::newRow("file: beside it") << "file" << "movies/vars.txt" << true;
    QTest::newRow("file: below it") << "file" << "movies/sub/vars.txt" << true;
    QTest::newRow("file: link inside") << "file" << "movies/in.txt" << true;
    QTest::newRow("file: parent") << "file" << "movies/../outside/vars.txt" << false;
    QTest::newRow("file: encoded parent") << "file" << "movies/%2e%2e/outside/vars.txt" << false;
    QTest::newRow("file: encoded slash") << "file" << "movies%2F..%2Foutside/vars.txt" << false;
    QTest::newRow("file: link out") << "file" << "movies/out.txt" << false;
    QTest::newRow("file: folder link out") << "file" << "movies/up/outside/vars.txt" << false;
    QTest::newRow("file: name-alike folder") << "file" << "movies2/vars.txt" << false;
    QTest::newRow("file: the folder itself") << "file" << "movies" << false;
    QTest::newRow("file: missing") << "file" << "movies/none.txt" << false;
    QTest::newRow("file: a server copy") << "file" << "copies/a.swf" << false;
    QTest::newRow("file: another host") << "file" << "file://otherhost/etc/passwd" << false;
    QTest::newRow("file: http") << "file" << "http://127.0.0.1:1/x" << true;
}

void TstPlayerAccess::rule()
{
    QFETCH(QString, movie);
    QFETCH(QString, request);
    QFETCH(bool, allowed);
    PlayerGrant grant;
    if (movie == u"server") {
        grant.movieFile = m_files.canonical(QStringLiteral("copies/a.swf"));
    } else if (movie == u"file") {
        grant.movieFile = m_files.canonical(QStringLiteral("movies/movie.swf"));
        grant.folder = m_files.canonical(QStringLiteral("movies"));
    }
    const QUrl url = request.contains(QStringLiteral("://"))
        ? QUrl(request)
        : QUrl(QUrl::fromLocalFile(m_files.dir.path()).toString() + u'/' + request);
    QCOMPARE(playerMayRequest(url, m_files.canonical(QStringLiteral("ruffle")), movie == u"none" ? nullptr : &grant),
             allowed);
}

// The pages whose requests the program answers get no network and no
// file but the player's own, whatever movie they hold.
void TstPlayerAccess::ruleWithoutNetwork_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("player's own file") << "ruffle/ruffle.js" << true;
    QTest::newRow("http") << "http://127.0.0.1:1/x" << false;
    QTest::newRow("https") << "https://example.org/x" << false;
    QTest::newRow("HTTP upper-case") << "HTTP://example.org/x" << false;
    QTest::newRow("ws") << "ws://127.0.0.1:1/x" << false;
    QTest::newRow("a file") << "movies/vars.txt" << false;
    QTest::newRow("data") << "data:text/plain,x" << true;
}

void TstPlayerAccess::ruleWithoutNetwork()
{
    QFETCH(QString, request);
    QFETCH(bool, allowed);
    const QUrl url = request.contains(u':')
        ? QUrl(request)
        : QUrl(QUrl::fromLocalFile(m_files.dir.path()).toString() + u'/' + request);
    QCOMPARE(playerMayRequest(url, m_files.canonical(QStringLiteral("ruffle")), nullptr, false), allowed);
}

void TstPlayerAccess::movieReadsOnlyWhatItMay_data()
{
    QTest::addColumn<QString>("movie");  // the movie's address: a server path or a file in the layout
    QTest::addColumn<QString>("readFrom"); // what a file movie reads (server movies: see initTestCase)
    QTest::addColumn<bool>("reaches");

    QTest::newRow("file movie, file beside it") << "file:movies/beside.swf" << "vars.txt" << true;
    QTest::newRow("file movie, odd folder name") << "file:odd [dir] %41 #1/beside.swf" << "vars.txt" << true;
    QTest::newRow("file movie, file below it") << "file:movies/below.swf" << "sub/vars.txt" << true;
    QTest::newRow("file movie, parent folder") << "file:movies/parent.swf" << "../outside/vars.txt" << false;
    QTest::newRow("file movie, encoded parent") << "file:movies/encoded.swf" << "%2e%2e/outside/vars.txt" << false;
    QTest::newRow("file movie, link out") << "file:movies/link.swf" << "out.txt" << false;
    QTest::newRow("file movie, absolute address") << "file:movies/absolute.swf" << "OUTSIDE" << false;
    QTest::newRow("server movie, file elsewhere") << "/reads/outside.swf" << QString() << false;
    QTest::newRow("server movie, file in a folder") << "/reads/movies.swf" << QString() << false;
}

void TstPlayerAccess::movieReadsOnlyWhatItMay()
{
    QFETCH(QString, movie);
    QFETCH(QString, readFrom);
    QFETCH(bool, reaches);
    QString address;
    if (movie.startsWith(QStringLiteral("file:"))) {
        const QString rel = movie.mid(5);
        const QString read = readFrom == u"OUTSIDE" ? m_files.url(QStringLiteral("outside/vars.txt")) : readFrom;
        QVERIFY(writeFile(m_files.path(rel), readingMovie(read, m_server.url(QStringLiteral("/report?v=")))));
        if (readFrom == u"vars.txt")
            QVERIFY(writeFile(QFileInfo(m_files.path(rel)).absolutePath() + QStringLiteral("/vars.txt"), kVariables));
        address = m_files.url(rel);
    } else {
        address = m_server.url(movie);
    }
    RufflePlayer player(m_host.get());
    player.setWidth(200);
    player.setHeight(120);
    player.setVisible(true);
    player.setMovie(address);
    QWidget* w = player.widget();
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded() && showsBackground(w), 40000);
    if (reaches) {
        QTRY_VERIFY_WITH_TIMEOUT(showsRect(w), 10000);
        return;
    }
    // The movie reads again each time its timeline (one second) starts over:
    // three of them, and it still has not got the value.
    QTest::qWait(3000);
    QVERIFY(player.playing());
    QVERIFY(showsBackground(w));
    QVERIFY(!showsRect(w));
    QVERIFY(!received().contains(kSecretValue));
}

void TstPlayerAccess::pageScriptCannotSidestep()
{
    // Whatever runs in the page (a movie that got the page's script to run
    // its own) reads through the engine, and the engine asks the guard:
    // XMLHttpRequest made directly, past the page's own checks.
    auto read = [](QWebEnginePage* page, const QString& url) {
        const QString script = QStringLiteral(
            "(function () { try { var x = new XMLHttpRequest(); x.open('GET', %1, false); x.send();"
            " return 'read:' + x.responseText; } catch (e) { return 'failed'; } })()")
                                   .arg(QStringLiteral("'") + url + QStringLiteral("'"));
        QString answer;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant& v) {
            answer = v.toString();
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 20000))
            return QStringLiteral("no answer");
        return answer;
    };
    const QString secret = QStringLiteral("read:") + QLatin1String(kVariables);

    RufflePlayer player(m_host.get());
    player.setWidth(200);
    player.setHeight(120);
    player.setVisible(true);

    // A movie from a folder: its folder reads, others do not.
    QVERIFY(writeFile(m_files.path(QStringLiteral("movies/plain.swf")), readingMovie(QString(), QString())));
    player.setMovie(m_files.url(QStringLiteral("movies/plain.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded(), 40000);
    QCOMPARE(read(player.view()->page(), m_files.url(QStringLiteral("movies/vars.txt"))), secret);
    int refused = refusedPlayerRequests();
    QCOMPARE(read(player.view()->page(), m_files.url(QStringLiteral("outside/vars.txt"))), QStringLiteral("failed"));
    QVERIFY(refusedPlayerRequests() > refused);
    QCOMPARE(read(player.view()->page(), m_files.url(QStringLiteral("movies/out.txt"))), QStringLiteral("failed"));

    // A movie from a server: no file at all, not even the last movie's folder.
    player.setMovie(m_server.url(QStringLiteral("/reads/outside.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded(), 40000);
    refused = refusedPlayerRequests();
    QCOMPARE(read(player.view()->page(), m_files.url(QStringLiteral("movies/vars.txt"))), QStringLiteral("failed"));
    QCOMPARE(read(player.view()->page(), m_files.url(QStringLiteral("outside/vars.txt"))), QStringLiteral("failed"));
    QVERIFY(refusedPlayerRequests() >= refused + 2);
    QVERIFY(!received().contains(kSecretValue));
}

ZV_ENGINE_TEST_MAIN(TstPlayerAccess)

#include "tst_playeraccess.moc"
