/*
 * Checks SystemClock::now against QDateTime::currentDateTime: the reading must be valid, in local
 * time, in whole seconds, between the two surrounding reads, and moving forward.
 */
#include "platform/clock/systemclock.h"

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
        // To the second: the clock reads local time once a second.
        QVERIFY(before.addMSecs(-before.time().msec()) <= now && now <= after);
        QCOMPARE(now.time().msec(), 0);
    }

    void advances()
    {
        SystemClock clock;
        const QDateTime first = clock.now();
        // Polls for up to 2.5 s, long enough for a clock that changes once a second to tick over.
        QTRY_VERIFY_WITH_TIMEOUT(clock.now() > first, 2500);
    }
};

QTEST_GUILESS_MAIN(TstSystemClock)
#include "tst_systemclock.moc"
