// The windows' geometry rules: twips to pixels, and where a window centred
// on the screen goes.
#include "zorvane/common/formgeometry.h"

#include <QtTest>

using namespace zv;

class TstFormRules : public QObject {
    Q_OBJECT

private slots:
    void twipsToPixels_data()
    {
        QTest::addColumn<int>("twipsValue");
        QTest::addColumn<int>("pixels");
        // The rows fit 15 twips per pixel, rounded to the nearest whole pixel: 100 / 15 = 6.67
        // gives 7, 22 / 15 = 1.47 gives 1, and -100 / 15 = -6.67 gives -7, which truncation toward
        // zero would not.
        QTest::newRow("whole pixels") << 8160 << 544;
        QTest::newRow("zero") << 0 << 0;
        QTest::newRow("6.67 px") << 100 << 7;
        QTest::newRow("1.47 px") << 22 << 1;
        QTest::newRow("1.53 px") << 23 << 2;
        QTest::newRow("one third") << 5 << 0;
        QTest::newRow("two thirds") << 10 << 1;
        QTest::newRow("negative") << -90 << -6;
        QTest::newRow("negative part") << -100 << -7;
    }

    void twipsToPixels()
    {
        QFETCH(int, twipsValue);
        QFETCH(int, pixels);
        QCOMPARE(twips(twipsValue), pixels);
    }

    void centredFrame_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QPoint>("topLeft");
        QTest::newRow("even sizes") << QSize(400, 200) << QRect(0, 0, 1000, 800) << QPoint(300, 300);
        QTest::newRow("odd sizes") << QSize(401, 201) << QRect(0, 0, 1001, 801) << QPoint(300, 300);
        // The area's own offset is added: x = (1024 - 544) / 2 = 240 and y = 30 + (738 - 380) / 2
        // = 209.
        QTest::newRow("panel at the top") << QSize(544, 380) << QRect(0, 30, 1024, 738) << QPoint(240, 209);
        QTest::newRow("second screen") << QSize(100, 100) << QRect(1920, 0, 1280, 1024) << QPoint(2510, 462);
        QTest::newRow("larger than the screen") << QSize(800, 600) << QRect(0, 0, 640, 480) << QPoint(-80, -60);
    }

    void centredFrame()
    {
        QFETCH(QSize, frame);
        QFETCH(QRect, available);
        QFETCH(QPoint, topLeft);
        const QPoint at = centredFramePosition(frame, available);
        QCOMPARE(at, topLeft);
        // The frame's centre is the area's centre, to the pixel.
        QCOMPARE(QRect(at, frame).center(), available.center());
    }
};

QTEST_GUILESS_MAIN(TstFormRules)
#include "tst_formrules.moc"
