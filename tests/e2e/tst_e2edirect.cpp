// The road of one capture, direct download: the browser (zv-demo-drive plays
// it and the person) on the demo page, the context-menu entry, the library's
// main window, a new favorite, two movies saved over HTTP into its folder.
#include "support/testmain.h"
#include "support/e2esupport.h"
#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace zv::e2e;

class TstE2eDirect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_road.prepare(&error), qPrintable(error));
    }

    void directDownloadSavesTheFirstTwoMovies()
    {
        const QString target = m_road.tmp.filePath(QStringLiteral("saved"));
        const QString shots = m_road.tmp.filePath(QStringLiteral("shots"));
        const DriveRun run = runDrive(m_road.server.url(), app(),
                                      {QStringLiteral("--target"), target, QStringLiteral("--shots"), shots,
                                       QStringLiteral("--handoff"), QStringLiteral("none")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // Every movie of the page, the script-inserted one too, and not the
        // sound; the OBJECT with its nested EMBED gives two rows.
        QVERIFY2(run.output.contains(QStringLiteral("zv-demo-drive: 8 movies listed")), qPrintable(run.output));

        // The first two rows are the page's first two movies in document order.
        const QStringList files = movieFiles(target);
        QCOMPARE(files.size(), 2);
        const QRegularExpression rowName(QStringLiteral("^Flash_.+_.+_\\d+\\.swf$"));
        QList<QByteArray> saved;
        for (const QString& name : files) {
            QVERIFY2(rowName.match(name).hasMatch(), qPrintable(name));
            saved << fileBytes(QDir(target).filePath(name));
        }
        const QByteArray intro = fileBytes(demoSiteDir() + QStringLiteral("/movies/intro.swf"));
        const QByteArray banner = fileBytes(demoSiteDir() + QStringLiteral("/movies/banner.swf"));
        QVERIFY(!intro.isEmpty() && !banner.isEmpty());
        QVERIFY2(saved.contains(intro), "the EMBED's movie was not saved byte for byte");
        QVERIFY2(saved.contains(banner), "the OBJECT's movie was not saved byte for byte");

        // The favorite is in the store beside the library, with its folder.
        const QString store = QString::fromUtf8(fileBytes(QDir(app()).filePath(QStringLiteral("Path.txt"))));
        QVERIFY2(store.contains(QStringLiteral("\"演示收藏\"")), qPrintable(store));
        QVERIFY2(store.contains(target), qPrintable(store));

        // A screenshot of each step up to the summary box.
        const QStringList pictures = QDir(shots).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        for (const char* step : {"page", "scan", "preview", "favorite-editor", "favorite", "direct-done"}) {
            const QStringList found = pictures.filter(QLatin1String(step) + QStringLiteral(".png"));
            QVERIFY2(!found.isEmpty(), step);
            const QImage picture(QDir(shots).filePath(found.first()));
            QVERIFY2(!picture.isNull() && picture.width() > 100 && picture.height() > 100, step);
        }
    }

private:
    QString app() const { return m_road.app(); }

    RoadFixture m_road;
};

ZV_TEST_MAIN_PRIVATE_BUS(TstE2eDirect)
#include "tst_e2edirect.moc"
