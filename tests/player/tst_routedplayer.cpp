// The routed player: real movies in the real engine, every request answered
// by resources the test holds, and nothing reaching a server or a file.
#include "platform/player/routedplayer.h"
#include "support/files.h"
#include "support/playertestsupport.h"
#include "support/secretmovie.h"
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <httplib.h>
#include <atomic>

using namespace zv;

namespace {

using test::kBackground;
using test::kRect;
using test::kSecretValue;
using test::kVariables;
using test::readingMovie;

// A value the page's script sets when its request is answered: the page's
// window.NAME, read again until it is no longer `pending` (at most 20 s).
QString valueOnceSet(QWebEnginePage* page, const QString& name, const QString& pending)
{
    QString value = pending;
    const auto set = [&] {
        bool read = false;
        page->runJavaScript(QStringLiteral("window.") + name, [&](const QVariant& v) {
            value = v.toString();
            read = true;
        });
        // An unanswered read leaves the value as it was, and the outer wait asks again.
        (void)QTest::qWaitFor([&] { return read; }, 5000);
        return value != pending;
    };
    (void)QTest::qWaitFor(set, 20000); // the caller compares what was read
    return value;
}

// Answers from a table of addresses; what is not in it gets 404. Answers
// either at once or on a later turn of the event loop, as an archive on a
// slow disk might.
class TableResources final : public PlayerResources {
public:
    void set(const QString& url, int status, const QByteArray& body, const QByteArray& type = {})
    {
        PlayerAnswer a;
        a.status = status;
        a.body = body;
        a.contentType = type;
        m_answers.insert(url, a);
    }
    void answer(const PlayerRequest& request, std::function<void(PlayerAnswer)> done) override
    {
        asked.append(request);
        PlayerAnswer a = m_answers.value(request.url.toString(), PlayerAnswer{});
        if (later)
            QTimer::singleShot(20, [done, a] { done(a); });
        else
            done(a);
    }
    bool wasAsked(const QString& url) const
    {
        for (const PlayerRequest& r : asked) {
            if (r.url.toString() == url)
                return true;
        }
        return false;
    }
    QList<PlayerRequest> asked;
    bool later = false;

private:
    QHash<QString, PlayerAnswer> m_answers;
};

bool showsRect(QWidget* w)
{
    return test::pixelsNear(w->grab().toImage(), kRect) > 200;
}

bool showsBackground(QWidget* w)
{
    return test::pixelsNear(w->grab().toImage(), kBackground) > 200;
}

// A movie that shows its rectangle only while the flashvar zvsecret holds
// the secret, and reads nothing.
QByteArray flashvarsMovie()
{
    SwfOptions o;
    o.width = 200;
    o.height = 120;
    o.frames = 24;
    o.background = kBackground.rgb() & 0xFFFFFF;
    o.rectColor = kRect.rgb() & 0xFFFFFF;
    o.shownWhen = QStringLiteral("zvsecret=") + QLatin1String(kSecretValue);
    return makeSwf(o);
}

} // namespace

class TstRoutedPlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answersEveryRequest_data();
    void answersEveryRequest();
    void missingMovieFails();
    void pageReachesNoServerNorFile();
    void fetchAsThePageSeesIt_data();
    void fetchAsThePageSeesIt();
    void playerGoesWhileMovieAsks();
    void oversizedRequests();

private:
    test::TestHttpServer m_server;
    std::atomic<int> m_served{0};
    QTemporaryDir m_dir;
    std::unique_ptr<QWidget> m_host;
};

void TstRoutedPlayer::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Serves everything a movie could want: a request that reached it is a
    // request the player let past the resources.
    m_server.server().Get(".*", [this](const httplib::Request&, httplib::Response& res) {
        ++m_served;
        res.set_content(kVariables, "text/plain");
    });
    QVERIFY(m_server.start());
    m_host = std::make_unique<QWidget>();
    m_host->resize(240, 160);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TstRoutedPlayer::answersEveryRequest_data()
{
    QTest::addColumn<QString>("movie");     // the movie's address
    QTest::addColumn<QString>("readFrom");  // what it loads its variables from, as written in it
    QTest::addColumn<QString>("varsUrl");   // that, resolved: what the resources are asked
    QTest::addColumn<int>("varsStatus");    // the resources' answer for it, 0: none in the table
    QTest::addColumn<QString>("flashvars"); // given to the player
    QTest::addColumn<bool>("later");        // the resources answer on a later turn
    QTest::addColumn<bool>("reaches");      // the movie gets the secret

    const QString movie = QStringLiteral("http://movies.example/games/movie.swf");
    QTest::newRow("relative load, answered at once")
        << movie << "vars.txt" << "http://movies.example/games/vars.txt" << 200 << QString() << false << true;
    QTest::newRow("relative load, answered later")
        << movie << "vars.txt" << "http://movies.example/games/vars.txt" << 200 << QString() << true << true;
    QTest::newRow("load from the parent folder")
        << movie << "../data/vars.txt" << "http://movies.example/data/vars.txt" << 200 << QString() << false << true;
    QTest::newRow("load from another host")
        << movie << "https://cdn.example:8443/v.txt?x=1" << "https://cdn.example:8443/v.txt?x=1" << 200 << QString()
        << false << true;
    QTest::newRow("load the resources lack: 404")
        << movie << "vars.txt" << "http://movies.example/games/vars.txt" << 0 << QString() << false << false;
    QTest::newRow("recorded error status with a body")
        << movie << "vars.txt" << "http://movies.example/games/vars.txt" << 500 << QString() << false << false;
    QTest::newRow("loopback movie: the server is never asked")
        << "SERVER/movie.swf" << "vars.txt" << "SERVER/vars.txt" << 0 << QString() << false << false;
    QTest::newRow("file movie: the file beside it is not read")
        << "FILE/movie.swf" << "vars.txt" << "FILE/vars.txt" << 0 << QString() << false << false;
    QTest::newRow("flashvars reach the movie")
        << movie << QString() << QString() << 0 << "zvsecret=TOPSECRET&other=1" << false << true;
    QTest::newRow("without flashvars")
        << movie << QString() << QString() << 0 << QString() << false << false;
}

void TstRoutedPlayer::answersEveryRequest()
{
    QFETCH(QString, movie);
    QFETCH(QString, readFrom);
    QFETCH(QString, varsUrl);
    QFETCH(int, varsStatus);
    QFETCH(QString, flashvars);
    QFETCH(bool, later);
    QFETCH(bool, reaches);
    // Both exist for real: the server answers anything, the file holds the secret.
    const QString fileBase = QUrl::fromLocalFile(m_dir.path()).toString();
    QVERIFY(test::writeFile(QDir(m_dir.path()).filePath(QStringLiteral("vars.txt")), kVariables));
    for (QString* s : {&movie, &varsUrl}) {
        s->replace(QStringLiteral("SERVER"), m_server.url(QString()));
        s->replace(QStringLiteral("FILE"), fileBase);
    }
    const int servedBefore = m_served;

    TableResources resources;
    resources.later = later;
    resources.set(movie, 200, readFrom.isEmpty() ? flashvarsMovie() : readingMovie(readFrom),
                  "application/x-shockwave-flash");
    if (varsStatus)
        resources.set(varsUrl, varsStatus, kVariables, "text/plain");

    RoutedPlayer player(resources, m_host.get());
    QList<QPair<QString, int>> answered;
    connect(&player, &RoutedPlayer::answered, this, [&](const PlayerRequest& r, const PlayerAnswer& a) {
        answered.append({r.url.toString(), a.status});
    });
    player.widget()->show();
    player.play(QUrl(movie), flashvars, QSize(200, 120));
    QCOMPARE(player.widget()->size(), QSize(200, 120));
    QWidget* w = player.widget();
    QTRY_VERIFY_WITH_TIMEOUT(player.firstFrameDrawn() && showsBackground(w), 40000);
    QVERIFY(!player.failed());
    QVERIFY(!resources.asked.isEmpty());
    QCOMPARE(resources.asked.first().url.toString(), movie);
    QCOMPARE(resources.asked.first().method, QStringLiteral("GET"));
    QCOMPARE(resources.asked.first().movieUrl.toString(), movie);
    if (!varsUrl.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(resources.wasAsked(varsUrl), 10000);
        QTRY_VERIFY(answered.contains(QPair<QString, int>(varsUrl, varsStatus ? varsStatus : 404)));
    }
    if (reaches) {
        QTRY_VERIFY_WITH_TIMEOUT(showsRect(w), 10000);
    } else {
        // The movie reads again each time its timeline (one second) starts
        // over: after two of them it still has not got the value.
        QTest::qWait(2000);
        QVERIFY(showsBackground(w));
        QVERIFY(!showsRect(w));
    }
    for (const PlayerRequest& r : resources.asked)
        QVERIFY2(r.url.isValid() && !r.url.isRelative(), qPrintable(r.url.toString()));
    QCOMPARE(player.requestsAnswered(), player.requestsAsked());
    QCOMPARE(int(m_served), servedBefore);
}

void TstRoutedPlayer::missingMovieFails()
{
    TableResources resources;
    RoutedPlayer player(resources, m_host.get());
    QSignalSpy failed(&player, &RoutedPlayer::failedToPlay);
    player.widget()->show();
    player.play(QUrl(QStringLiteral("http://movies.example/none.swf")));
    QTRY_VERIFY_WITH_TIMEOUT(player.failed(), 40000);
    QCOMPARE(failed.count(), 1);
    QVERIFY(!player.firstFrameDrawn());
    QVERIFY(resources.wasAsked(QStringLiteral("http://movies.example/none.swf")));
}

void TstRoutedPlayer::pageReachesNoServerNorFile()
{
    // Whatever runs in the page (a movie that got the page's script to run
    // its own) reads through the engine, whose guard lets neither the
    // network nor a file through: XMLHttpRequest made directly, past the
    // page's own routing.
    auto read = [](QWebEnginePage* page, const QString& url) {
        const QString script = QStringLiteral(
            "(function () { window.zvTestRead = 'waiting'; try { var x = new XMLHttpRequest(); x.open('GET', %1);"
            " x.onload = function () { window.zvTestRead = 'read:' + x.responseText; };"
            " x.onerror = function () { window.zvTestRead = 'failed'; }; x.send();"
            " } catch (e) { window.zvTestRead = 'failed'; } })()")
                                   .arg(QStringLiteral("'") + url + QStringLiteral("'"));
        page->runJavaScript(script);
        return valueOnceSet(page, QStringLiteral("zvTestRead"), QStringLiteral("waiting"));
    };
    TableResources resources;
    const QString movie = QUrl::fromLocalFile(QDir(m_dir.path()).filePath(QStringLiteral("movie.swf"))).toString();
    QVERIFY(test::writeFile(QDir(m_dir.path()).filePath(QStringLiteral("vars.txt")), kVariables));
    resources.set(movie, 200, readingMovie(QString()), "application/x-shockwave-flash");
    RoutedPlayer player(resources, m_host.get());
    player.widget()->show();
    player.play(QUrl(movie));
    QTRY_VERIFY_WITH_TIMEOUT(player.firstFrameDrawn(), 40000);
    auto* view = qobject_cast<QWebEngineView*>(player.widget());
    QVERIFY(view);
    const int servedBefore = m_served;
    QCOMPARE(read(view->page(), m_server.url(QStringLiteral("/vars.txt"))), QStringLiteral("failed"));
    QCOMPARE(read(view->page(), QUrl::fromLocalFile(QDir(m_dir.path()).filePath(QStringLiteral("vars.txt"))).toString()),
             QStringLiteral("failed"));
    QCOMPARE(int(m_served), servedBefore);
}

void TstRoutedPlayer::fetchAsThePageSeesIt_data()
{
    // What Ruffle's fetch gets: the request as Ruffle makes it (a call of
    // the page's fetch), and how the answer reads in the page.
    QTest::addColumn<QString>("call");      // script: a fetch() call on the address U
    QTest::addColumn<QString>("method");    // what the resources are asked
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");        // the resources' answer
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("seen");      // status|text|Content-Type|url, or "rejected"

    const QString u = QStringLiteral("http://movies.example/games/x.php?a=1");
    QTest::newRow("GET 200") << "fetch(U)" << "GET" << QByteArray() << 200 << QByteArray("a=1&b=2")
                             << QByteArray("text/plain") << QStringLiteral("200|a=1&b=2|text/plain|") + u;
    QTest::newRow("POST with a body") << "fetch(U, {method: 'POST', body: 'name=zv&x=%20'})" << "POST"
                                      << QByteArray("name=zv&x=%20") << 200 << QByteArray("ok") << QByteArray()
                                      << QStringLiteral("200|ok||") + u;
    QTest::newRow("POST as a Request") << "fetch(new Request(U, {method: 'POST', body: new Uint8Array([0, 1, 255])}))"
                                       << "POST" << QByteArray("\x00\x01\xff", 3) << 200 << QByteArray("ok")
                                       << QByteArray() << QStringLiteral("200|ok||") + u;
    QTest::newRow("recorded 404 with its body") << "fetch(U)" << "GET" << QByteArray() << 404 << QByteArray("gone")
                                                << QByteArray("text/html") << QStringLiteral("404|gone|text/html|") + u;
    QTest::newRow("204: no body") << "fetch(U)" << "GET" << QByteArray() << 204 << QByteArray("ignored") << QByteArray()
                                  << QStringLiteral("204|||") + u;
    QTest::newRow("no answer") << "fetch(U)" << "GET" << QByteArray() << 0 << QByteArray() << QByteArray()
                               << "rejected";
    QTest::newRow("status no response has") << "fetch(U)" << "GET" << QByteArray() << 999 << QByteArray("x")
                                            << QByteArray() << "rejected";
    QTest::newRow("bad content type") << "fetch(U)" << "GET" << QByteArray() << 200 << QByteArray("x")
                                      << QByteArray("text/plain\r\nSet-Cookie: a=b") << "rejected";
}

void TstRoutedPlayer::fetchAsThePageSeesIt()
{
    QFETCH(QString, call);
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, type);
    QFETCH(QString, seen);
    const QString movie = QStringLiteral("http://movies.example/games/movie.swf");
    const QString u = QStringLiteral("http://movies.example/games/x.php?a=1");
    TableResources resources;
    resources.set(movie, 200, flashvarsMovie(), "application/x-shockwave-flash");
    resources.set(u, status, answer, type);
    RoutedPlayer player(resources, m_host.get());
    player.widget()->show();
    player.play(QUrl(movie));
    QTRY_VERIFY_WITH_TIMEOUT(player.firstFrameDrawn(), 40000);
    auto* page = qobject_cast<QWebEngineView*>(player.widget())->page();
    const QString script = QStringLiteral(
        "(function (U) { window.zvTestSeen = ''; %1.then(function (r) { return r.text().then(function (t) {"
        " window.zvTestSeen = r.status + '|' + t + '|' + (r.headers.get('Content-Type') || '') + '|' + r.url; }); })"
        ".catch(function () { window.zvTestSeen = 'rejected'; }); })(%2)")
                               .arg(call, QStringLiteral("'") + u + QStringLiteral("'"));
    page->runJavaScript(script);
    QCOMPARE(valueOnceSet(page, QStringLiteral("zvTestSeen"), QString()), seen);
    const PlayerRequest& asked = resources.asked.last();
    QCOMPARE(asked.url.toString(), u);
    QCOMPARE(asked.method, method);
    QCOMPARE(asked.body, body);
    QCOMPARE(asked.movieUrl.toString(), movie);
}

void TstRoutedPlayer::playerGoesWhileMovieAsks()
{
    // The movie reads its variables again every second, and the answers
    // come late: the player goes between a request and its answer, and
    // neither its page nor the late answer may reach it afterwards.
    const QString movie = QStringLiteral("http://movies.example/games/movie.swf");
    TableResources resources;
    resources.later = true;
    resources.set(movie, 200, readingMovie(QStringLiteral("vars.txt")), "application/x-shockwave-flash");
    resources.set(QStringLiteral("http://movies.example/games/vars.txt"), 200, kVariables, "text/plain");
    auto player = std::make_unique<RoutedPlayer>(resources, m_host.get());
    player->widget()->show();
    player->play(QUrl(movie));
    QTRY_VERIFY_WITH_TIMEOUT(player->firstFrameDrawn(), 40000);
    QTRY_VERIFY_WITH_TIMEOUT(resources.asked.size() >= 3, 10000);
    player.reset();
    QVERIFY(m_host->findChildren<QWebEngineView*>().isEmpty());
    QTest::qWait(1500); // late answers and the page's last messages arrive here
    QVERIFY(m_host->findChildren<QWebEngineView*>().isEmpty());
}

void TstRoutedPlayer::oversizedRequests()
{
    // An address too long to pass fails at once, without reaching the
    // resources; a POST body is passed on cut to its first 256 KB.
    const QString movie = QStringLiteral("http://movies.example/games/movie.swf");
    const QString u = QStringLiteral("http://movies.example/games/x.php");
    TableResources resources;
    resources.set(movie, 200, flashvarsMovie(), "application/x-shockwave-flash");
    resources.set(u, 200, "ok", "text/plain");
    RoutedPlayer player(resources, m_host.get());
    player.widget()->show();
    player.play(QUrl(movie));
    QTRY_VERIFY_WITH_TIMEOUT(player.firstFrameDrawn(), 40000);
    auto* page = qobject_cast<QWebEngineView*>(player.widget())->page();
    auto seen = [page](const QString& call) {
        page->runJavaScript(QStringLiteral("window.zvTestSeen = ''; %1.then(function (r) { window.zvTestSeen = 'status '"
                                           " + r.status; }).catch(function () { window.zvTestSeen = 'rejected'; });")
                                .arg(call));
        return valueOnceSet(page, QStringLiteral("zvTestSeen"), QString());
    };
    const int before = resources.asked.size();
    QCOMPARE(seen(QStringLiteral("fetch('%1?' + 'a'.repeat(70000))").arg(u)), QStringLiteral("rejected"));
    QCOMPARE(resources.asked.size(), before);
    QCOMPARE(seen(QStringLiteral("fetch('%1', {method: 'POST', body: 'b'.repeat(300000)})").arg(u)),
             QStringLiteral("status 200"));
    QCOMPARE(resources.asked.last().url.toString(), u);
    QCOMPARE(resources.asked.last().body, QByteArray(262144, 'b'));
}

int main(int argc, char** argv)
{
    zv::test::prepareEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstRoutedPlayer t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_routedplayer.moc"
