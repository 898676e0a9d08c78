// The whole road as the demo walks it: a new favorite, two movies saved
// directly, two others handed through trevic to zorvane-aria2, which has
// aria2 save them into the favorite's folder.
#include "support/localports.h"
#include "support/testmain.h"
#include "support/e2esupport.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zv::e2e;

using zv::test::freeLocalPort;

// Each test starts its own zorvane-aria2 child, drives the demo through runDrive, and then checks
// the saved folder against the child's log.
class TstE2eHandoffAria2 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_road.prepare(&error), qPrintable(error));
    }

    void directAndAria2SaveFourMovies()
    {
        Child manager;
        // start returns once the child prints the serving line. The RPC port comes from
        // freeLocalPort.
        QVERIFY2(manager.start(binDir() + QStringLiteral("/zorvane-aria2"),
                               {QStringLiteral("--rpc-port"), QString::number(freeLocalPort())},
                               QStringLiteral("zorvane-aria2: serving")),
                 qPrintable(manager.output()));

        const QString target = m_road.tmp.filePath(QStringLiteral("saved"));
        const DriveRun run = runDrive(m_road.server.url(), app(), {QStringLiteral("--target"), target});
        // On failure, the message carries both the drive's output and the manager's output.
        QVERIFY2(run.exitCode == 0, qPrintable(run.output + QStringLiteral("\nzorvane-aria2:\n") + manager.output()));
        manager.stop();

        const QStringList files = movieFiles(target);
        // Four files: two saved directly and two handed off.
        QCOMPARE(files.size(), 4);
        QList<QByteArray> saved;
        for (const QString& name : files)
            saved << fileBytes(QDir(target).filePath(name));
        // Here only intro and banner are checked by content; the handed-off pair is matched
        // against the site in the loop below.
        QVERIFY(saved.contains(fileBytes(demoSiteDir() + QStringLiteral("/movies/intro.swf"))));
        QVERIFY(saved.contains(fileBytes(demoSiteDir() + QStringLiteral("/movies/banner.swf"))));

        // What the manager handed to aria2: "added GID: URL -> PATH".
        const QRegularExpression added(QStringLiteral("^added [^:]+: (\\S+) -> (.+)$"),
                                       QRegularExpression::MultilineOption);
        int handed = 0;
        // MultilineOption makes ^ and $ match at each log line, so each "added" line yields one
        // URL and one target path. The path is trimmed so that trailing whitespace does not spoil
        // the compare.
        for (auto it = added.globalMatch(manager.output()); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString url = match.captured(1);
            const QString path = match.captured(2).trimmed();
            QVERIFY2(url.startsWith(m_road.server.url()), qPrintable(url));
            QCOMPARE(QFileInfo(path).absolutePath(), QDir(target).absolutePath());
            QVERIFY2(files.contains(QFileInfo(path).fileName()), qPrintable(path));
            // siteBytes(url) reads what the site serves at that URL, so each handed-off file must
            // match it byte for byte.
            QCOMPARE(fileBytes(path), siteBytes(url));
            ++handed;
        }
        // Exactly two "added" lines, one for each handed-off movie.
        QCOMPARE(handed, 2);
        // The hand-off file beside the library must be gone after the run.
        QVERIFY(!QFile::exists(QDir(app()).filePath(QStringLiteral("tmptool.txt"))));
    }

    void flashGetHandOffKeepsTheNamesOfTheAddresses()
    {
        Child manager;
        QVERIFY2(manager.start(binDir() + QStringLiteral("/zorvane-aria2"),
                               {QStringLiteral("--rpc-port"), QString::number(freeLocalPort())},
                               QStringLiteral("zorvane-aria2: serving")),
                 qPrintable(manager.output()));

        // A second favorite beside the first test's, for a folder of its own.
        const QString target = m_road.tmp.filePath(QStringLiteral("flashget"));
        // --no-direct leaves the hand-off as the only way files arrive. A second favorite name
        // gives this test its own folder in the shared fixture directory.
        const DriveRun run = runDrive(m_road.server.url(), app(),
                                      {QStringLiteral("--target"), target, QStringLiteral("--favorite"),
                                       QStringLiteral("快车"), QStringLiteral("--no-direct"),
                                       QStringLiteral("--handoff"), QStringLiteral("flashget")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output + QStringLiteral("\nzorvane-aria2:\n") + manager.output()));
        manager.stop();

        // FlashGet is given the folder; aria2 names each file after its address.
        QCOMPARE(movieFiles(target), (QStringList{QStringLiteral("banner.swf"), QStringLiteral("intro.swf")}));
        QCOMPARE(fileBytes(QDir(target).filePath(QStringLiteral("intro.swf"))),
                 fileBytes(demoSiteDir() + QStringLiteral("/movies/intro.swf")));
        QCOMPARE(fileBytes(QDir(target).filePath(QStringLiteral("banner.swf"))),
                 fileBytes(demoSiteDir() + QStringLiteral("/movies/banner.swf")));
    }

private:
    QString app() const { return m_road.app(); }

    RoadFixture m_road;
};

ZV_TEST_MAIN_PRIVATE_BUS(TstE2eHandoffAria2)
#include "tst_e2ehandoffaria2.moc"
