// The road of one capture on a real X server, with and without a window
// manager: the installed programs run on Xvfb with Qt's xcb platform, input
// comes only from outside (XTEST through xdotool) and the checks read only
// the screen, then the files saved.
#include "support/testmain.h"
#include "support/e2esupport.h"
#include "x11road.h"
#include "zorvane/common/records.h"
#include <QDir>
#include <QFile>
#include <QTest>

using namespace zv::e2e;
using namespace zv::x11;

class TstX11Road : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_road.prepare(&error), qPrintable(error));
    }

    void roadOnTheScreen_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("openbox") << true;
        QTest::newRow("no window manager") << false;
    }

    void roadOnTheScreen()
    {
        QFETCH(bool, windowManager);
        const QString app = m_road.app();
        const QString store = QDir(app).filePath(QStringLiteral("Path.txt"));
        QFile::remove(store); // a first use: no favorites yet
        const QString target = m_road.tmp.filePath(windowManager ? QStringLiteral("saved-wm")
                                                                 : QStringLiteral("saved-bare"));
        QVERIFY(QDir().mkpath(target));

        Session x;
        QString error;
        QVERIFY2(x.start(windowManager, &error), qPrintable(error));
        Road road(x);
        QVERIFY2(road.openBrowser(app, m_road.server.url()), qPrintable(road.why()));

        QVERIFY2(road.openPageMenu(), qPrintable(road.why()));
        QVERIFY2(road.chooseLastEntry(), qPrintable(road.why()));
        QVERIFY2(road.answerFirstRunBox(), qPrintable(road.why()));
        QVERIFY2(road.waitForList(), qPrintable(road.why()));
        QVERIFY2(road.windowIsDrawn(), qPrintable(road.why()));

        // The first preview of the window turns its surface into a composited
        // one: the window must stay drawn through it and after it.
        QVERIFY2(road.highlightFirstRow(kIntroStage), qPrintable(road.why()));
        QVERIFY2(road.staysDrawn(kIntroStage, 1500), qPrintable(road.why()));
        QVERIFY2(road.highlightNextRow(kBannerStage), qPrintable(road.why()));
        QVERIFY2(road.windowIsDrawn(), qPrintable(road.why()));

        // A favorite appears in the store, as another program could write it;
        // the list reads it when the main window is active again.
        QVERIFY(zv::writeRecordFile(store, {{QStringLiteral("动画"), target}}, "UTF-8"));
        QVERIFY2(road.tickRows(1, 2), qPrintable(road.why()));
        QVERIFY2(road.pickFirstFavorite(), qPrintable(road.why()));
        QVERIFY2(road.windowIsDrawn(), qPrintable(road.why()));
        // The highlighted movie still plays after the dialogs: its player was
        // handed the engine again, and the movie is read from its own copy.
        QVERIFY2(road.previewComesBack(kBannerStage), qPrintable(road.why()));
        QVERIFY2(road.staysDrawn(kBannerStage, 1500), qPrintable(road.why()));
        QVERIFY2(road.downloadAndConfirm(), qPrintable(road.why()));

        const QStringList files = movieFiles(target);
        QCOMPARE(files.size(), 2);
        QList<QByteArray> saved;
        for (const QString& name : files)
            saved << fileBytes(QDir(target).filePath(name));
        QVERIFY(saved.contains(fileBytes(demoSiteDir() + QStringLiteral("/movies/intro.swf"))));
        QVERIFY(saved.contains(fileBytes(demoSiteDir() + QStringLiteral("/movies/banner.swf"))));

        QVERIFY2(road.closeWithEscape(), qPrintable(road.why()));
    }

    void extensionWindowOnTheScreen_data() { roadOnTheScreen_data(); }

    // The browser extension's way in: the native messaging host gets the
    // page as the browser sends it and opens the window in a process of its
    // own, which composites its preview through OpenGL where it can.
    void extensionWindowOnTheScreen()
    {
        QFETCH(bool, windowManager);
        const QString app = m_road.app();
        QFile::remove(QDir(app).filePath(QStringLiteral("Path.txt"))); // a first use

        Session x;
        QString error;
        QVERIFY2(x.start(windowManager, &error), qPrintable(error));
        Road road(x);
        QVERIFY2(road.openHostWindow(QDir(app).filePath(QStringLiteral("zorvane-host")),
                                     demoHostMessage(m_road.server.url())),
                 qPrintable(road.why()));
        QVERIFY2(road.answerFirstRunBox(), qPrintable(road.why()));
        QVERIFY2(road.waitForList(), qPrintable(road.why()));
        QVERIFY2(road.windowIsDrawn(), qPrintable(road.why()));
        QVERIFY2(road.highlightFirstRow(kIntroStage), qPrintable(road.why()));
        QVERIFY2(road.staysDrawn(kIntroStage, 1500), qPrintable(road.why()));
        QVERIFY2(road.highlightNextRow(kBannerStage), qPrintable(road.why()));
        QVERIFY2(road.windowIsDrawn(), qPrintable(road.why()));
        QVERIFY2(road.closeWithEscape(), qPrintable(road.why()));
    }

private:
    RoadFixture m_road;
};

ZV_TEST_MAIN_PRIVATE_BUS(TstX11Road)
#include "tst_x11road.moc"
