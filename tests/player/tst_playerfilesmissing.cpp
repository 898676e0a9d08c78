// A player whose Flash player files are missing (an installation without
// its ruffle folder): it says so in its own place, the movie fails, and
// nothing plays. A program of its own, so that no engine started with the
// files is about.
#include "platform/player/rufflefiles.h"
#include "platform/player/ruffleplayer.h"
#include "support/files.h"
#include "support/playertestsupport.h"
#include "tools/swfgen/swfgen.h"
#include <QApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <memory>
#include <optional>

using namespace zv;

namespace {

// The text the page in view shows; empty when it gives no answer in time.
QString pageText(QWebEngineView* view)
{
    auto answer = std::make_shared<std::optional<QString>>();
    view->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                [answer](const QVariant& v) { *answer = v.toString(); });
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, 5000); // no answer in time: empty
    return answer->value_or(QString());
}

} // namespace

class TstPlayerFilesMissing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void playerSaysItsFilesAreMissing();
};

void TstPlayerFilesMissing::initTestCase()
{
    setRuffleFolderForTests(QString());
    QCOMPARE(ruffleFolder(), QString());
}

void TstPlayerFilesMissing::playerSaysItsFilesAreMissing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString movie = dir.filePath(QStringLiteral("movie.swf"));
    QVERIFY(test::writeFile(movie, makeSwf(SwfOptions{})));
    QWidget window;
    window.resize(240, 160);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RufflePlayer player(&window);
    player.setWidth(200);
    player.setHeight(120);
    player.setVisible(true);
    player.setMovie(QUrl::fromLocalFile(movie).toString());
    QTRY_VERIFY_WITH_TIMEOUT(player.failed(), 30000);
    QVERIFY(!player.playing());
    QVERIFY(!player.loaded());
    QVERIFY(player.view());

    // The player's page says what is missing.
    QTRY_VERIFY_WITH_TIMEOUT(pageText(player.view()).contains(QLatin1String("Flash player files not found")), 30000);
    const QString text = pageText(player.view());
    QVERIFY2(text.contains(QLatin1String("ruffle/ruffle.js")), qPrintable(text));

    // Playing again changes nothing.
    player.play();
    QVERIFY(player.failed());
    QVERIFY(!player.playing());
}

ZV_ENGINE_TEST_MAIN(TstPlayerFilesMissing)

#include "tst_playerfilesmissing.moc"
