/*
 * Runs aria2's JSON-RPC client (Rpc), the delivery of movies through aria2 (Aria2Delivery) and the
 * zorvane-capture program against a HostileAria2 server that answers in one chosen bad way per
 * test row. Each test starts its own server, makes one call, delivery or program run, and then
 * checks the failure text or the output. The answers and capture tests also check what reached any
 * address other than the one given, so the secret cannot leak through a redirect. initTestCase
 * must run first: it starts the one-page collection site and finds the program.
 */
#include "hostilearia2.h"

#include "tools/capture/capturearia2.h"
#include "support/collectionsite.h"
#include "support/e2esupport.h"
#include "support/programrun.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using zv::test::HostileAria2;
using Answer = zv::test::HostileAria2::Answer;
using Rpc = zv::aria2::Aria2Rpc;

// Lets Answer be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Answer)

// aria2's JSON-RPC client, in zorvane-capture download --aria2 and its
// delivery of movies, against answers of servers that misbehave.
class TstAria2Hostile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void answers_data();
    void answers();
    void stalledMovieFails_data();
    void stalledMovieFails();
    void captureSurvivesHostileAnswers_data();
    void captureSurvivesHostileAnswers();
    void captureEscapesAria2Paths();

private:
    using Run = zv::test::ProgramRun;
    // Every Rpc, Aria2Delivery and program run gets this value, and the capture tests search the
    // server's other bodies for its UTF-8 bytes.
    const QString m_secret = QStringLiteral("the-download-machine's-secret");
    // A plan of one page with one movie, so page 0 and movie (0, 0) are the only addresses the
    // tests use.
    zv::test::CollectionSite m_site{[] {
        zv::test::CollectionSite::Plan plan;
        plan.pages = 1;
        plan.moviesPerPage = 1;
        return plan;
    }()};
    QString m_program;
};

void TstAria2Hostile::initTestCase()
{
    QVERIFY(m_site.start());
    m_program = zv::e2e::binDir() + QStringLiteral("/zorvane-capture");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
}

void TstAria2Hostile::answers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("errorHas");
    // 1048576 is the 1024 * 1024 limit that answers() sets with setMaxAnswerBytes, so an endless
    // body and a 64 MiB body with an honest length both fail at that limit.
    QTest::newRow("endless body") << Answer::Endless << "longer than 1048576 bytes";
    QTest::newRow("64 MiB body with its length") << Answer::Oversized << "longer than 1048576 bytes";
    // The "2 s" in the expected text comes from the 2000 ms wait that answers() passes to
    // callAndWait.
    QTest::newRow("a byte now and then") << Answer::Drip << "no whole answer within 2 s";
    QTest::newRow("redirect to another origin") << Answer::Redirect << "redirect (HTTP 307";
    QTest::newRow("not JSON") << Answer::NotJson << "not a JSON-RPC answer";
}

void TstAria2Hostile::answers()
{
    QFETCH(Answer, answer);
    QFETCH(QString, errorHas);
    HostileAria2 server(answer);
    QVERIFY(server.start());
    Rpc rpc(QUrl(server.url()), m_secret);
    rpc.setMaxAnswerBytes(1024 * 1024);
    // Every row must end with no result and Failure::Error, whether the cause is the size, the
    // time, a redirect or the format of the answer.
    const Rpc::Outcome outcome = rpc.callAndWait(QStringLiteral("aria2.getVersion"), {}, 2000);
    QVERIFY(!outcome.result);
    QCOMPARE(outcome.failure, Rpc::Failure::Error);
    QVERIFY2(outcome.error.contains(errorHas), qPrintable(outcome.error));
    // The secret went to the address given and nowhere else.
    QCOMPARE(server.bodiesElsewhere(), QByteArray());
}

void TstAria2Hostile::stalledMovieFails_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("status");
    QTest::newRow("active at 0 bytes for ever") << Answer::ActiveForever << "active";
    QTest::newRow("waiting in the queue for ever") << Answer::WaitingForever << "waiting";
}

void TstAria2Hostile::stalledMovieFails()
{
    QFETCH(Answer, answer);
    QFETCH(QString, status);
    HostileAria2 server(answer);
    QVERIFY(server.start());
    QTemporaryDir dir;
    zv::Aria2Delivery delivery(QUrl(server.url()), m_secret, dir.path());
    // A floor of 1024 bytes over 1500 ms: a movie that stays active at 0 bytes, or waits in the
    // queue, falls below it and gets the error quoted below as "less than 1024 bytes in 1.5 s".
    delivery.setLowSpeedLimit(1024, std::chrono::milliseconds(1500));
    QList<zv::Aria2Movie> movies(1);
    movies[0].address = m_site.movieUrl(0, 0);
    movies[0].name = QStringLiteral("m.swf");
    // deliver writes each movie's outcome into the list it is given, so the checks read movies[0]
    // afterwards.
    delivery.deliver(movies);
    QVERIFY2(movies[0].error.contains(QStringLiteral("less than 1024 bytes in 1.5 s (status \"%1\")").arg(status)),
             qPrintable(movies[0].error));
    // It is taken out of aria2, not left running there.
    QVERIFY2(server.methods().contains(QStringLiteral("aria2.forceRemove")), qPrintable(server.methods().join(u' ')));
}

void TstAria2Hostile::captureSurvivesHostileAnswers_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("errorHas");
    // The program expects a limit of 4194304 bytes (4 * 1024 * 1024), larger than the 1 MiB set in
    // answers(); either row must end the run with exit code 1.
    QTest::newRow("endless body") << Answer::Endless << "the answer is longer than 4194304 bytes";
    QTest::newRow("redirect to another origin") << Answer::Redirect << "redirect (HTTP 307";
}

void TstAria2Hostile::captureSurvivesHostileAnswers()
{
    QFETCH(Answer, answer);
    QFETCH(QString, errorHas);
    HostileAria2 server(answer);
    QVERIFY(server.start());
    // The secret reaches the program through ZORVANE_ARIA2_SECRET in a copy of the system
    // environment, not on its command line.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZORVANE_ARIA2_SECRET"), m_secret);
    // Arguments: the aria2 address, the collection page and the folder /srv/flash; the run may
    // take up to 60000 ms.
    const Run run = zv::test::runProgram(m_program,
                                         {QStringLiteral("download"), QStringLiteral("--aria2"), server.url(),
                                          m_site.pageUrl(0), QStringLiteral("/srv/flash")},
                                         {}, env, 60000);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(errorHas.toUtf8()), run.err.constData());
    // Weaker than the check in answers(): bytes may reach other addresses here, as long as the
    // secret is not among them.
    QVERIFY(!server.bodiesElsewhere().contains(m_secret.toUtf8()));
}

void TstAria2Hostile::captureEscapesAria2Paths()
{
    // aria2 reports a path holding ESC sequences and a line break: the text
    // output shows them as %XX, on one line.
    HostileAria2 server(Answer::ControlNames);
    QVERIFY(server.start());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZORVANE_ARIA2_SECRET"), m_secret);
    const Run run = zv::test::runProgram(m_program,
                                         {QStringLiteral("download"), QStringLiteral("--aria2"), server.url(),
                                          m_site.pageUrl(0), QStringLiteral("/srv/flash")},
                                         {}, env, 60000);
    QCOMPARE(run.code, 0);
    // ESC becomes %1B, BEL becomes %07 and the line break becomes %0A, so the whole path stays on
    // one output line that ends with the single \n.
    QCOMPARE(run.out, QByteArray("/tmp/saved%1B]0;owned%07%0Arm -rf ~.swf\n"));
    // The raw ESC byte must not reach stderr either.
    QVERIFY(!run.err.contains('\x1b'));
}

QTEST_GUILESS_MAIN(TstAria2Hostile)
#include "tst_aria2hostile.moc"
