// A player whose Flash player files are missing (an installation without
// its ruffle folder): it says so in its own place, the movie fails, and
// nothing plays. A program of its own, so that no engine started with the
// files is about.
#include "player/rufflefiles.h"
#include "player/ruffleplayer.h"
#include "support/files.h"
#include "support/playertestsupport.h"
#include "swfgen/swfgen.h"
#include <QApplication>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <memory>
#include <optional>

using namespace zv;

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
    QString text;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            auto answer = std::make_shared<std::optional<QString>>();
            player.view()->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                                 [answer](const QVariant& v) { *answer = v.toString(); });
            if (!QTest::qWaitFor([&] { return answer->has_value(); }, 5000))
                return false;
            text = answer->value_or(QString());
            return text.contains(QLatin1String("Flash player files not found"));
        }(),
        30000);
    QVERIFY2(text.contains(QLatin1String("ruffle/ruffle.js")), qPrintable(text));

    // Playing again changes nothing.
    player.play();
    QVERIFY(player.failed());
    QVERIFY(!player.playing());
}

int main(int argc, char** argv)
{
    zv::test::prepareEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstPlayerFilesMissing t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_playerfilesmissing.moc"
