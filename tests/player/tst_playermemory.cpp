// Cost of the preview players: memory with none, 1 and 20 played movies, and
// the time from assigning a movie to its first frame on screen. Prints the
// figures; checks that idle players start no engine, that every movie
// played, and that the played ones do not each keep an engine.
#include "support/playertestsupport.h"
#include "platform/player/ruffleplayer.h"
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QWebEngineView>
#include <QtTest>
#include <httplib.h>

using namespace zv;

class TstPlayerMemory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void memoryWithIdleAndPlayedPlayers();

private:
    test::TestHttpServer m_server;
};

void TstPlayerMemory::initTestCase()
{
    SwfOptions o;
    o.compressed = true;
    o.width = 200;
    o.height = 120;
    o.frames = 48;
    o.background = 0x000080;
    o.rectColor = 0xFFFF00;
    const std::string movie = makeSwf(o).toStdString();
    m_server.server().Get(R"(/m(\d+)\.swf)", [movie](const httplib::Request&, httplib::Response& res) {
        res.set_content(movie, "application/x-shockwave-flash");
    });
    QVERIFY(m_server.start());
}

void TstPlayerMemory::memoryWithIdleAndPlayedPlayers()
{
    QWidget host;
    host.resize(220, 140);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const qint64 baseSelf = test::selfRssKb();
    const qint64 baseTree = test::treeRssKb();

    // 200 players as for a page with 200 movies: none starts an engine.
    RufflePlayerFactory factory;
    std::vector<std::unique_ptr<FlashPlayer>> players;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 200; ++i) {
        players.push_back(factory.create(&host));
        players.back()->setVisible(false);
        players.back()->setWidth(195);
        players.back()->setHeight(119);
    }
    const qint64 createMs = clock.elapsed();
    QVERIFY(host.findChildren<QWebEngineView*>().isEmpty());
    const qint64 idleSelf = test::selfRssKb();
    const qint64 idleTree = test::treeRssKb();

    // Play one movie, as a click on a row does, until it shows.
    auto play = [&](int i) {
        FlashPlayer& p = *players[i];
        p.setMovie(m_server.url(QStringLiteral("/m%1.swf").arg(i)));
        p.setVisible(true);
        p.play();
    };
    auto shown = [&](int i) {
        auto& p = static_cast<RufflePlayer&>(*players[i]);
        return p.loaded() && p.playing() && test::pixelsNear(p.widget()->grab().toImage(), QColor(0, 0, 0x80)) > 200;
    };
    clock.restart();
    play(0);
    QTRY_VERIFY_WITH_TIMEOUT(shown(0), 30000);
    const qint64 firstMs = clock.elapsed();
    QTest::qWait(1000); // let the engine settle before measuring
    const qint64 oneSelf = test::selfRssKb();
    const qint64 oneTree = test::treeRssKb();

    // Then 19 more, one after the other, in the preview's order: the next
    // one gets its movie and plays, then the previous one is hidden and
    // stopped.
    qint64 slowestMs = firstMs;
    qint64 warmTotalMs = 0;
    for (int i = 1; i < 20; ++i) {
        clock.restart();
        play(i);
        players[i - 1]->setVisible(false);
        if (players[i - 1]->playing())
            players[i - 1]->stopPlay();
        QTRY_VERIFY_WITH_TIMEOUT(shown(i), 30000);
        slowestMs = std::max(slowestMs, clock.elapsed());
        if (i == 1)
            qInfo("second movie (a second engine starts): %lld ms to first frame", clock.elapsed());
        if (i >= 2)
            warmTotalMs += clock.elapsed();
    }
    qInfo("movies 3 to 20 (engine taken over): %lld ms to first frame on average", warmTotalMs / 18);
    QTest::qWait(1000);
    const qint64 twentySelf = test::selfRssKb();
    const qint64 twentyTree = test::treeRssKb();
    // Hidden, stopped players hand their engine on: one shown, at most one idle.
    const qsizetype engines = host.findChildren<QWebEngineView*>().size();
    QVERIFY(engines >= 1 && engines <= 2);

    qInfo("200 idle players created in %lld ms; web views alive after 20 movies: %lld", createMs,
          qint64(engines));
    qInfo("first movie: %lld ms from setMovie to first frame (engine cold); slowest of 20: %lld ms",
          firstMs, slowestMs);
    qInfo("RSS kB          this process   with engine processes");
    qInfo("before players  %12lld   %12lld", baseSelf, baseTree);
    qInfo("200 idle        %12lld   %12lld", idleSelf, idleTree);
    qInfo("1 played        %12lld   %12lld", oneSelf, oneTree);
    qInfo("20 played       %12lld   %12lld", twentySelf, twentyTree);
}

int main(int argc, char** argv)
{
    zv::test::prepareEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstPlayerMemory t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_playermemory.moc"
