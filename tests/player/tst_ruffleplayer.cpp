// The Ruffle player with the real engine: movies served from a loopback HTTP
// server (which sends no cross-origin headers), played offscreen.
#include "support/playertestsupport.h"
#include "platform/player/moviefetch.h"
#include "platform/player/ruffleplayer.h"
#include "platform/player/rufflefiles.h"
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"
#include "support/programrun.h"
#include "x11session.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <memory>
#include <optional>

using namespace zv;

namespace {

// The test movie's two forms have colours of their own, so a picture left
// over from one never passes for the other.
struct MovieLook {
    QColor background;
    QColor rect;
};
const MovieLook kFwsLook{QColor(0x00, 0x00, 0x80), QColor(0xFF, 0xFF, 0x00)};
const MovieLook kCwsLook{QColor(0x00, 0x60, 0x00), QColor(0xFF, 0x00, 0xFF)};

QByteArray movieBytes(bool compressed)
{
    const MovieLook& look = compressed ? kCwsLook : kFwsLook;
    SwfOptions o;
    o.compressed = compressed;
    o.width = 200;
    o.height = 120;
    o.fps = 24;
    o.frames = 48;
    o.background = look.background.rgb() & 0xFFFFFF;
    o.rectColor = look.rect.rgb() & 0xFFFFFF;
    return makeSwf(o);
}

void serve(httplib::Server& s, const char* path, QByteArray body, int status, const char* type,
           std::atomic<int>* hits = nullptr)
{
    s.Get(path, [body, status, type, hits](const httplib::Request&, httplib::Response& res) {
        if (hits)
            ++*hits;
        res.status = status;
        res.set_content(body.toStdString(), type);
    });
}

// The movie is on screen: its background and its rectangle both show.
bool showsMovie(QWidget* w, const MovieLook& look = kFwsLook)
{
    const QImage img = w->grab().toImage();
    return test::pixelsNear(img, look.background) > 200 && test::pixelsNear(img, look.rect) > 200;
}

// The movie moves its rectangle every frame (24 a second): a playing movie
// shows another picture some frames later, a stopped one the same.
constexpr int kSomeFramesMs = 250;

bool pictureChanges(QWidget* w)
{
    const QImage before = w->grab().toImage();
    QTest::qWait(kSomeFramesMs);
    return w->grab().toImage() != before;
}

// Only the movie shows: no overlay of the player's own (a play button) covers
// it. A few pixels at the rectangle's edges are blends of the two colours.
bool showsOnlyMovie(QWidget* w, const MovieLook& look = kFwsLook)
{
    const QImage img = w->grab().toImage();
    const int others = img.width() * img.height() - test::pixelsNear(img, look.background)
        - test::pixelsNear(img, look.rect);
    return others < img.width() * img.height() / 50;
}

// Two players stacked in one shown panel, as the preview stacks its rows.
struct StackedPlayers {
    explicit StackedPlayers(QWidget* host) : panel(host), a(&panel), b(&panel)
    {
        panel.setGeometry(0, 0, 200, 120);
        panel.show();
        for (RufflePlayer* p : {&a, &b}) {
            p->setWidth(200);
            p->setHeight(120);
            p->setVisible(false); // shown by each test as the preview would
        }
    }
    QWidget panel; // first made, last gone
    RufflePlayer a;
    RufflePlayer b;
};

bool pictureStandsStill(QWidget* w)
{
    const QImage before = w->grab().toImage();
    QTest::qWait(kSomeFramesMs);
    return w->grab().toImage() == before;
}

} // namespace

class TstRufflePlayer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ruffleFolderHoldsPlayerFiles();
    void ruffleFolderBesideProgram_data();
    void ruffleFolderBesideProgram();
    void engineStartsOnlyWithFirstMovie();
    void fetchKeepsCopyWhileFetchingAgain();
    void fetchedCopiesArePrivate();
    void fetchStopsAtMaxBytes_data();
    void fetchStopsAtMaxBytes();
    void geometryAndVisibility();
    void playsServedMovie_data();
    void playsServedMovie();
    void playsLocalFile();
    void stopAndPlay();
    void playFromRufflesOwnMenuCounts();
    void assigningAgainReloadsAndRestarts();
    void unloadableMovieShowsErrorPanel_data();
    void unloadableMovieShowsErrorPanel();
    void hiddenStoppedPlayerHandsEngineOn();
    void nextPlayerTakesSiblingsEngine_data();
    void nextPlayerTakesSiblingsEngine();
    void preparedPageStartsRuffle();
    void startedEngineOutlivesItsWindow();
    void destroyedWhileLoading();
    void playerDiesWithParent();
    void wasmTieringJoinsEngineFlags_data();
    void wasmTieringJoinsEngineFlags();
    void noOpenGLWidgetWithoutOpenGLWidgets();
    void widgetMadeOnFirstNeed();

private:
    QString url(const char* path) const { return m_server.url(QString::fromLatin1(path)); }
    // One player for the tests that follow a player through several
    // movies, as the preview reuses its players.
    RufflePlayer& shared();

    test::TestHttpServer m_server;
    std::atomic<int> m_movieHits{0};
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<RufflePlayer> m_shared;
};

RufflePlayer& TstRufflePlayer::shared()
{
    if (!m_shared) {
        m_shared = std::make_unique<RufflePlayer>(m_host.get());
        m_shared->setWidth(200);
        m_shared->setHeight(120);
    }
    m_shared->setVisible(true);
    return *m_shared;
}

void TstRufflePlayer::initTestCase()
{
    httplib::Server& s = m_server.server();
    serve(s, "/movie.swf", movieBytes(false), 200, "application/x-shockwave-flash", &m_movieHits);
    serve(s, "/movie-cws.swf", movieBytes(true), 200, "application/x-shockwave-flash");
    serve(s, "/missing.swf", "<html><body>Not Found</body></html>", 404, "text/html");
    serve(s, "/page.swf", "<html><body>This is a page, not a movie</body></html>", 200, "text/html");
    const QByteArray whole = movieBytes(true);
    serve(s, "/truncated.swf", whole.left(whole.size() / 2), 200, "application/x-shockwave-flash");
    // A body without end, sent as long as anyone reads it.
    s.Get("/endless.swf", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/x-shockwave-flash", [](size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'F');
            return sink.write(chunk.data(), chunk.size());
        });
    });
    QVERIFY(m_server.start());
    m_host = std::make_unique<QWidget>();
    m_host->resize(420, 300);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TstRufflePlayer::ruffleFolderHoldsPlayerFiles()
{
    const QString folder = ruffleFolder();
    QVERIFY(!folder.isEmpty());
    QVERIFY(QFile::exists(folder + QStringLiteral("/ruffle.js")));
    QVERIFY(QFile::exists(folder + QStringLiteral("/") + QString::fromLatin1(rufflePlayerPage)));
    QVERIFY(!QDir(folder).entryList({QStringLiteral("*.wasm")}).isEmpty());
    QVERIFY(!QDir(folder).entryList({QStringLiteral("core.ruffle.*.js")}).isEmpty());
}

void TstRufflePlayer::ruffleFolderBesideProgram_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("application folder") << QStringLiteral("--app");
    QTest::newRow("own file, before the application") << QString();
}

void TstRufflePlayer::ruffleFolderBesideProgram()
{
    QFETCH(QString, mode);
    // An installed layout: the program with a ruffle folder beside it.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = dir.filePath(QStringLiteral("zv-printrufflefolder"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/zv-printrufflefolder"), program));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("ruffle")));
    QFile js(dir.filePath(QStringLiteral("ruffle/ruffle.js")));
    QVERIFY(js.open(QIODevice::WriteOnly));
    js.close();
    QProcess p;
    p.start(program, mode.isEmpty() ? QStringList{} : QStringList{mode});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(),
             QDir(dir.path()).canonicalPath() + QStringLiteral("/ruffle"));
}

void TstRufflePlayer::fetchKeepsCopyWhileFetchingAgain()
{
    // The page may still be reading the copy it was given for the last load
    // while the player fetches the same movie again (a row clicked twice):
    // that copy stays whole until the new one takes its place.
    MovieFetch fetch;
    QList<MovieFetch::Result> results;
    connect(&fetch, &MovieFetch::finished, this, [&](const MovieFetch::Result& r) { results << r; });
    auto bytes = [](const QString& address) {
        QFile f(QUrl(address).toLocalFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    fetch.start(url("/movie.swf"));
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.at(0).status, 200);
    const QString first = results.at(0).localFile;
    QCOMPARE(bytes(first), movieBytes(false));

    fetch.start(url("/movie.swf"));
    QCOMPARE(bytes(first), movieBytes(false));
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(bytes(first), movieBytes(false));
    QCOMPARE(bytes(results.at(1).localFile), movieBytes(false));

    // Another movie does not take the first one's copy away either.
    fetch.start(url("/movie-cws.swf"));
    QTRY_COMPARE(results.size(), 3);
    QCOMPARE(bytes(results.at(2).localFile), movieBytes(true));
    QCOMPARE(bytes(results.at(1).localFile), movieBytes(false));
}

void TstRufflePlayer::fetchedCopiesArePrivate()
{
    MovieFetch fetch;
    std::optional<MovieFetch::Result> result;
    connect(&fetch, &MovieFetch::finished, this, [&](const MovieFetch::Result& r) { result = r; });
    fetch.start(url("/movie.swf"));
    QTRY_VERIFY(result);
    QCOMPARE(result->status, 200);
    const QString file = QUrl(result->localFile).toLocalFile();
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(st.st_uid, ::getuid());
    QCOMPARE(::lstat(QFile::encodeName(QFileInfo(file).absolutePath()).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, ::getuid());
}

void TstRufflePlayer::fetchStopsAtMaxBytes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<int>("status");
    const qint64 size = movieBytes(false).size();
    QTest::newRow("exactly the limit") << "/movie.swf" << size << 200;
    QTest::newRow("one byte over") << "/movie.swf" << size - 1 << 0;
    QTest::newRow("endless body") << "/endless.swf" << qint64(1024 * 1024) << 0;
}

void TstRufflePlayer::fetchStopsAtMaxBytes()
{
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(int, status);
    MovieFetch fetch;
    fetch.setMaxBytes(maxBytes);
    std::optional<MovieFetch::Result> result;
    connect(&fetch, &MovieFetch::finished, this, [&](const MovieFetch::Result& r) { result = r; });
    fetch.start(m_server.url(path));
    QTRY_VERIFY_WITH_TIMEOUT(result, 30000);
    QCOMPARE(result->status, status);
    QCOMPARE(result->localFile.isEmpty(), status == 0);
}

void TstRufflePlayer::engineStartsOnlyWithFirstMovie()
{
    RufflePlayer player(m_host.get());
    player.setVisible(true);
    player.setWidth(200);
    player.setHeight(120);
    player.play();     // no movie yet: nothing happens
    player.stopPlay();
    QVERIFY(!player.engineStarted());
    QVERIFY(player.widget()->findChildren<QWebEngineView*>().isEmpty());
    QVERIFY(!player.playing());
    QCOMPARE(player.movie(), QString());

    player.setMovie(url("/movie.swf"));
    QVERIFY(player.engineStarted());
    QCOMPARE(player.movie(), url("/movie.swf"));
    QCOMPARE(player.widget()->findChildren<QWebEngineView*>().size(), 1);
}

void TstRufflePlayer::geometryAndVisibility()
{
    RufflePlayerFactory factory;
    auto player = factory.create(m_host.get());
    QCOMPARE(player->widget()->parentWidget(), m_host.get());
    player->setVisible(false);
    player->setLeft(7);
    player->setTop(11);
    player->setHeight(119);
    player->setWidth(195);
    QCOMPARE(player->left(), 7);
    QCOMPARE(player->top(), 11);
    QCOMPARE(player->width(), 195);
    QCOMPARE(player->height(), 119);
    QCOMPARE(player->widget()->geometry(), QRect(7, 11, 195, 119));
    QVERIFY(!player->isVisible());
    player->setVisible(true);
    QVERIFY(player->isVisible());
    QVERIFY(player->widget()->isVisible());
}

void TstRufflePlayer::playsServedMovie_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("compressed");
    QTest::newRow("FWS") << QStringLiteral("/movie.swf") << false;
    QTest::newRow("CWS") << QStringLiteral("/movie-cws.swf") << true;
}

void TstRufflePlayer::playsServedMovie()
{
    QFETCH(QString, path);
    QFETCH(bool, compressed);
    const MovieLook& look = compressed ? kCwsLook : kFwsLook;
    const MovieLook& otherLook = compressed ? kFwsLook : kCwsLook;
    // The player takes the engine an earlier test's player left, which last
    // showed the other movie: that picture must not come back meanwhile.
    RufflePlayer player(m_host.get());
    player.setLeft(0);
    player.setTop(0);
    player.setWidth(200);
    player.setHeight(120);
    QElapsedTimer clock;
    clock.start();
    player.setMovie(m_server.url(path));
    player.setVisible(true);
    player.play();
    QVERIFY(player.playing());
    bool showedOther = false;
    const bool shown = QTest::qWaitFor([&] {
        showedOther = showedOther || showsMovie(player.widget(), otherLook);
        return showsMovie(player.widget(), look);
    }, 30000);
    QVERIFY(shown);
    QVERIFY(!showedOther);
    const qint64 firstFrameMs = clock.elapsed();
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded(), 10000);
    QVERIFY(player.playing());
    QVERIFY(!player.failed());
    qInfo("setMovie to first frame shown: %lld ms", firstFrameMs);
    // Really playing, and still so once the state is refreshed from Ruffle.
    QTRY_VERIFY_WITH_TIMEOUT(pictureChanges(player.widget()), 10000);
    QVERIFY(player.playing());
}

void TstRufflePlayer::playsLocalFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("local movie.swf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(movieBytes(false));
    f.close();
    RufflePlayer& player = shared();
    player.setMovie(QUrl::fromLocalFile(f.fileName()).toString());
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded() && showsMovie(player.widget()), 30000);
    QVERIFY(player.playing());
}

void TstRufflePlayer::stopAndPlay()
{
    RufflePlayer& player = shared();
    player.setMovie(url("/movie.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded(), 30000);
    QVERIFY(player.playing());

    player.stopPlay();
    QVERIFY(!player.playing()); // at once, without waiting for the page
    // Really stopped: the moving rectangle comes to stand still, and Ruffle's
    // state, refreshed meanwhile, agrees.
    QTRY_VERIFY_WITH_TIMEOUT(pictureStandsStill(player.widget()), 10000);
    QVERIFY(!player.playing());
    QVERIFY(!player.failed());
    QVERIFY(showsOnlyMovie(player.widget()));
    const QImage still = player.widget()->grab().toImage();

    player.play();
    QVERIFY(player.playing());
    // And moves again.
    QTRY_VERIFY_WITH_TIMEOUT(player.widget()->grab().toImage() != still, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(pictureChanges(player.widget()), 10000);
    QVERIFY(player.playing());

    // Stopped before the movie arrives: it loads paused.
    player.setMovie(url("/movie.swf"));
    player.stopPlay();
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pictureStandsStill(player.widget()), 10000);
    QVERIFY(!player.playing());
    QVERIFY(showsOnlyMovie(player.widget()));
}

void TstRufflePlayer::playFromRufflesOwnMenuCounts()
{
    RufflePlayer& player = shared();
    player.setMovie(url("/movie.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded() && showsMovie(player.widget()), 30000);
    player.stopPlay();
    QTRY_VERIFY_WITH_TIMEOUT(pictureStandsStill(player.widget()), 10000);

    // Ruffle's context menu plays the movie the way its API does.
    player.view()->page()->runJavaScript(QStringLiteral("zv.player.ruffle().resume()"));
    QTRY_VERIFY_WITH_TIMEOUT(player.playing(), 5000);
    QVERIFY(pictureChanges(player.widget()));
    QTest::qWait(500); // more state answers: it stays playing
    QVERIFY(player.playing());

    // And the program stops it again as usual.
    player.stopPlay();
    QVERIFY(!player.playing());
    QTRY_VERIFY_WITH_TIMEOUT(pictureStandsStill(player.widget()), 10000);
    QVERIFY(!player.playing());
}

void TstRufflePlayer::assigningAgainReloadsAndRestarts()
{
    RufflePlayer& player = shared();
    const int before = m_movieHits;
    player.setMovie(url("/movie.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded() && showsMovie(player.widget()), 30000);
    QCOMPARE(m_movieHits - before, 1);
    player.stopPlay();
    QVERIFY(!player.playing());

    // The same address again: fetched again, loaded from the start, playing.
    player.setMovie(url("/movie.swf"));
    QVERIFY(player.playing());
    QVERIFY(!player.loaded());
    QTRY_COMPARE_WITH_TIMEOUT(m_movieHits - before, 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded(), 30000);
    QVERIFY(player.playing());
    QTRY_VERIFY_WITH_TIMEOUT(showsMovie(player.widget()), 10000);
}

void TstRufflePlayer::unloadableMovieShowsErrorPanel_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("404") << url("/missing.swf");
    QTest::newRow("not a movie") << url("/page.swf");
    QTest::newRow("truncated") << url("/truncated.swf");
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:1/none.swf");
    QTest::newRow("no such file") << QStringLiteral("file:///nonexistent/zv/movie.swf");
    QTest::newRow("unsupported scheme") << QStringLiteral("gopher://example/movie.swf");
}

void TstRufflePlayer::unloadableMovieShowsErrorPanel()
{
    QFETCH(QString, address);
    QWidget neighbour(m_host.get());
    neighbour.setGeometry(250, 0, 50, 50);
    RufflePlayer& player = shared();
    player.setMovie(address);
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(player.failed(), 30000);
    QVERIFY(!player.playing());
    // The panel is Ruffle's, drawn in the player; the player stays where it was.
    QTRY_VERIFY_WITH_TIMEOUT(!test::isUniform(player.widget()->grab().toImage()), 10000);
    QCOMPARE(player.widget()->geometry(), QRect(0, 0, 200, 120));
    QCOMPARE(neighbour.geometry(), QRect(250, 0, 50, 50));
    QVERIFY(player.isVisible());
    player.play(); // nothing to play
    QVERIFY(!player.playing());

    // A good movie afterwards plays normally.
    player.setMovie(url("/movie.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(player.loaded() && showsMovie(player.widget()), 30000);
    QVERIFY(!player.failed());
    QVERIFY(player.playing());
}

void TstRufflePlayer::hiddenStoppedPlayerHandsEngineOn()
{
    StackedPlayers stack(m_host.get());
    QWidget& panel = stack.panel;
    RufflePlayer& a = stack.a;
    RufflePlayer& b = stack.b;
    auto views = [&] { return panel.findChildren<QWebEngineView*>().size(); };
    a.setVisible(true);
    a.setMovie(url("/movie.swf"));
    QTRY_VERIFY_WITH_TIMEOUT(a.loaded(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(showsMovie(a.widget()), 10000);

    // Hidden alone it keeps playing and keeps its engine; stopped too, it
    // gives the engine up.
    a.setVisible(false);
    QVERIFY(a.engineStarted());
    a.stopPlay();
    QVERIFY(!a.engineStarted());
    QVERIFY(!a.playing());
    QCOMPARE(a.movie(), url("/movie.swf"));
    QCOMPARE(views(), 1);

    // The next player takes that engine over.
    b.setVisible(true);
    b.setMovie(url("/movie-cws.swf"));
    QVERIFY(b.engineStarted());
    QCOMPARE(views(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(b.loaded(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(showsMovie(b.widget(), kCwsLook), 10000);
    QVERIFY(b.playing());

    // Shown again, the first player loads its movie again (from the copy it
    // fetched), stopped as it was left; play() starts it.
    const int before = m_movieHits;
    b.setVisible(false);
    b.stopPlay();
    a.setVisible(true);
    QVERIFY(a.engineStarted());
    QCOMPARE(views(), 1);
    QVERIFY(!a.loaded());
    QTRY_VERIFY_WITH_TIMEOUT(a.loaded(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(showsMovie(a.widget()), 10000);
    QCOMPARE(int(m_movieHits), before);
    QVERIFY(!a.playing());
    a.play();
    QVERIFY(a.playing());
    QTRY_VERIFY_WITH_TIMEOUT(pictureChanges(a.widget()), 10000);
    QVERIFY(a.playing());
}

void TstRufflePlayer::nextPlayerTakesSiblingsEngine_data()
{
    QTest::addColumn<bool>("nextHiddenAtOnce");
    QTest::newRow("next shown") << false;
    QTest::newRow("next hidden and stopped in the same handler") << true;
}

void TstRufflePlayer::nextPlayerTakesSiblingsEngine()
{
    QFETCH(bool, nextHiddenAtOnce);
    StackedPlayers stack(m_host.get());
    QWidget& panel = stack.panel;
    RufflePlayer& a = stack.a;
    RufflePlayer& b = stack.b;
    a.setVisible(true);
    a.setMovie(url("/movie.swf"));
    a.play();
    QTRY_VERIFY_WITH_TIMEOUT(a.loaded() && showsMovie(a.widget()), 30000);
    const QPointer<QWebEngineView> engine = a.view();

    // As the preview moves on, in one handler: the next player gets its
    // movie and is shown before the previous one is hidden and stopped.
    b.setMovie(url("/movie-cws.swf"));
    b.setVisible(true);
    b.play();
    a.setVisible(false);
    a.stopPlay();
    if (nextHiddenAtOnce) {
        b.setVisible(false);
        b.stopPlay();
        QTest::qWait(100);
        QVERIFY(!b.engineStarted()); // it needs none now
        QCOMPARE(panel.findChildren<QWebEngineView*>().size(), 1);
        b.setVisible(true);
        b.play();
    }
    QTRY_VERIFY(b.engineStarted());
    QCOMPARE(b.view(), engine.data()); // no second page, Ruffle started already
    QCOMPARE(panel.findChildren<QWebEngineView*>().size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(b.loaded() && b.playing() && showsMovie(b.widget(), kCwsLook), 30000);
    QVERIFY(!a.engineStarted());
}

namespace {

// Whether the player page in view has started Ruffle. The answer may come
// after the wait, on a loaded machine: it goes to state this frame does not
// own.
bool ruffleStarted(QWebEngineView* view)
{
    auto answer = std::make_shared<std::optional<bool>>();
    view->page()->runJavaScript(QStringLiteral("zv.started === true"),
                                [answer](const QVariant& v) { *answer = v.toBool(); });
    return QTest::qWaitFor([&] { return answer->has_value(); }, 10000) && answer->value_or(false);
}

// Takes the engine kept by players of earlier tests out of the way.
void dropKeptEngine(RufflePlayerFactory& factory)
{
    QWidget scratch;
    factory.prepare(&scratch);
}

} // namespace

void TstRufflePlayer::preparedPageStartsRuffle()
{
    RufflePlayerFactory factory;
    dropKeptEngine(factory);
    QWidget panel(m_host.get());
    factory.prepare(&panel);
    const auto views = panel.findChildren<QWebEngineView*>();
    QCOMPARE(views.size(), 1);
    QVERIFY(views.front()->isHidden());
    // No movie yet, and Ruffle is set up.
    QTRY_VERIFY_WITH_TIMEOUT(ruffleStarted(views.front()), 60000);
}

void TstRufflePlayer::startedEngineOutlivesItsWindow()
{
    RufflePlayerFactory factory;
    dropKeptEngine(factory);
    QPointer<QWebEnginePage> page;
    {
        QWidget window(m_host.get());
        window.setGeometry(0, 0, 200, 120);
        window.show();
        std::unique_ptr<FlashPlayer> player = factory.create(&window);
        player->setWidth(200);
        player->setHeight(120);
        player->setVisible(true);
        player->setMovie(url("/movie.swf"));
        auto& shown = static_cast<RufflePlayer&>(*player);
        QTRY_VERIFY_WITH_TIMEOUT(shown.loaded() && showsMovie(shown.widget()), 30000);
        page = shown.view()->page();
        player.reset(); // the window's players go before its widgets
    }
    QVERIFY(page); // kept, without a view

    // The next window starts no engine of its own: its first movie plays on
    // the kept page, with Ruffle started already.
    QWidget window(m_host.get());
    window.setGeometry(0, 0, 200, 120);
    window.show();
    factory.prepare(&window);
    const auto views = window.findChildren<QWebEngineView*>();
    QCOMPARE(views.size(), 1);
    QCOMPARE(views.front()->page(), page.data());
    QVERIFY(ruffleStarted(views.front()));
    std::unique_ptr<FlashPlayer> player = factory.create(&window);
    player->setWidth(200);
    player->setHeight(120);
    player->setVisible(true);
    QElapsedTimer clock;
    clock.start();
    player->setMovie(url("/movie-cws.swf"));
    auto& shown = static_cast<RufflePlayer&>(*player);
    QCOMPARE(shown.view(), views.front());
    // A generous bound: the first frame comes without starting Ruffle.
    QTRY_VERIFY_WITH_TIMEOUT(shown.loaded() && showsMovie(shown.widget(), kCwsLook), 5000);
    qInfo("first frame on the kept engine after %lld ms", static_cast<long long>(clock.elapsed()));
}

void TstRufflePlayer::destroyedWhileLoading()
{
    auto player = std::make_unique<RufflePlayer>(m_host.get());
    player->setVisible(true);
    player->setMovie(url("/movie.swf"));
    QPointer<QWidget> widget = player->widget();
    QPointer<QWebEngineView> view = player->view();
    QVERIFY(view);
    QTest::qWait(50);
    player.reset(); // pending fetch and page answers are dropped
    QVERIFY(!widget);
    QVERIFY(!view);
    QTest::qWait(300);
}

void TstRufflePlayer::playerDiesWithParent()
{
    auto parent = std::make_unique<QWidget>(m_host.get());
    RufflePlayer player(parent.get());
    player.setMovie(url("/movie.swf"));
    parent.reset(); // the window goes first; the player object stays harmless
    QCOMPARE(player.widget(), nullptr);
    player.setVisible(true);
    player.setLeft(3);
    QCOMPARE(player.left(), 0);
    QVERIFY(!player.isVisible());
    player.stopPlay();
    QTest::qWait(200);
}

void TstRufflePlayer::wasmTieringJoinsEngineFlags_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("no flags") << QByteArray() << QByteArray(wasmTieringFlag);
    QTest::newRow("other flags kept") << QByteArray("--disable-gpu --no-sandbox")
                                      << QByteArray("--disable-gpu --no-sandbox ") + wasmTieringFlag;
    QTest::newRow("the user's JavaScript flags win") << QByteArray("--no-sandbox --js-flags=--liftoff-only")
                                                     << QByteArray("--no-sandbox --js-flags=--liftoff-only");
}

void TstRufflePlayer::wasmTieringJoinsEngineFlags()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    constexpr char variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    const QByteArray saved = qgetenv(variable);
    const bool wasSet = qEnvironmentVariableIsSet(variable);
    if (before.isEmpty())
        qunsetenv(variable);
    else
        qputenv(variable, before);
    deferWebAssemblyOptimisation();
    const QByteArray result = qgetenv(variable);
    if (wasSet)
        qputenv(variable, saved);
    else
        qunsetenv(variable);
    QCOMPARE(result, after);
}

void TstRufflePlayer::noOpenGLWidgetWithoutOpenGLWidgets()
{
    // The offscreen platform makes OpenGL contexts through the X display
    // named by DISPLAY, but has no OpenGL widgets: one made there ends the
    // program. A real display to name comes from an X server of our own.
    x11::Session display;
    QString error;
    if (!display.start(false, &error))
        QSKIP(qPrintable(QStringLiteral("no X server: ") + error));
    QProcessEnvironment env = display.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const test::ProgramRun run = test::runProgram(
        QCoreApplication::applicationDirPath() + QStringLiteral("/zv-preparepanel"), {}, {}, env, 60000);
    QVERIFY2(run.code == 0, run.err.constData());
    QCOMPARE(run.out.trimmed(), QByteArray("0"));
}

void TstRufflePlayer::widgetMadeOnFirstNeed()
{
    QWidget panel;
    {
        // Placed and hidden, as the preview lays out its rows: no widget.
        RufflePlayer player(&panel);
        player.setVisible(false);
        player.setLeft(3);
        player.setTop(4);
        player.setWidth(200);
        player.setHeight(120);
        player.stopPlay();
        QVERIFY(!player.widgetMade());
        QVERIFY(panel.findChildren<QWidget*>().isEmpty());
        QVERIFY(!player.isVisible());
        QCOMPARE(QRect(player.left(), player.top(), player.width(), player.height()), QRect(3, 4, 200, 120));
        // Asked for, it has what the player was given.
        QWidget* w = player.widget();
        QVERIFY(w);
        QCOMPARE(w->parentWidget(), &panel);
        QCOMPARE(w->geometry(), QRect(3, 4, 200, 120));
        QVERIFY(w->isHidden());
    }
    {
        RufflePlayer player(&panel);
        player.setVisible(true); // shown: made at once
        QVERIFY(player.widgetMade());
        QVERIFY(player.isVisible());
    }
    {
        // The parent gone first: the player makes no widget of its own.
        auto* parent = new QWidget;
        RufflePlayer player(parent);
        delete parent;
        player.setVisible(true);
        player.setMovie(url("/movie.swf"));
        QCOMPARE(player.widget(), nullptr);
        QVERIFY(!player.isVisible());
    }
}

int main(int argc, char** argv)
{
    zv::test::prepareEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstRufflePlayer t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_ruffleplayer.moc"
