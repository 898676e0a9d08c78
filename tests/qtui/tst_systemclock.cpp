#include "clock/systemclock.h"

#include <QtTest>

using namespace zv;

class TstSystemClock : public QObject {
    Q_OBJECT

private slots:
    void showsLocalTimeNow()
    {
        SystemClock clock;
        const QDateTime before = QDateTime::currentDateTime();
        const QDateTime now = clock.now();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(now.isValid());
        QCOMPARE(now.timeSpec(), Qt::LocalTime);
        QVERIFY(before <= now && now <= after);
    }

    void advances()
    {
        SystemClock clock;
        const QDateTime first = clock.now();
        QTRY_VERIFY_WITH_TIMEOUT(clock.now() > first, 1000);
    }
};

QTEST_GUILESS_MAIN(TstSystemClock)
#include "tst_systemclock.moc"
