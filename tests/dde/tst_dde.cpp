#include "platform/dde/dbusddeclient.h"
#include "platform/dde/ddebus.h"
#include "platform/dde/ddeserver.h"
#include "support/runaside.h"
#include "support/testmain.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace zv;
using zv::test::runAside;

namespace {
struct Exchange {
    bool connected = false;
    std::optional<QString> answer;
    QString error;
};

// Connects and requests one item from another thread, as another program would.
Exchange exchange(const QString& service, const QString& topic, const QString& item, int timeoutMs = 5000)
{
    return runAside([=] {
        DbusDdeClient client(QDBusConnection::sessionBus(), timeoutMs);
        Exchange result;
        result.connected = client.connect(service, topic);
        if (result.connected)
            result.answer = client.request(item);
        result.error = client.lastError();
        return result;
    });
}
} // namespace

class TstDde : public QObject {
    Q_OBJECT
private slots:
    void busNames_data();
    void busNames();
    void linkTopics_data();
    void linkTopics();
    void roundTrip();
    void severalRequestsOnOneConversation();
    void serviceWithoutOwner();
    void topicNotServed();
    void failedRequest();
    void requestTimesOut();
    void answerLater();
    void nameAlreadyTaken();
    void stoppedServerLeavesTheBus();
    void requestWithoutConversation();
};

void TstDde::busNames_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("busName");
    QTest::newRow("upper") << "NETANTS" << "org.zorvane.dde.NETANTS";
    QTest::newRow("mixed case") << "FlashGet" << "org.zorvane.dde.FLASHGET";
    QTest::newRow("digits and underscore") << "Mgr_2-x" << "org.zorvane.dde.MGR_2-X";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("dot") << "A.B" << "";
    QTest::newRow("space") << "A B" << "";
    QTest::newRow("leading digit") << "2X" << "";
    QTest::newRow("non-ascii") << QString::fromUtf8("蚂蚁") << "";
}

void TstDde::busNames()
{
    QFETCH(QString, service);
    QFETCH(QString, busName);
    QCOMPARE(ddebus::busName(service).value_or(QString()), busName);
}

void TstDde::linkTopics_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("topic");
    QTest::newRow("netants") << "NETANTS|WWW_OPENURL" << "NETANTS" << "WWW_OPENURL";
    QTest::newRow("second bar stays in topic") << "A|B|C" << "A" << "B|C";
    QTest::newRow("no bar") << "NETANTS" << "" << "";
    QTest::newRow("no service") << "|T" << "" << "";
    QTest::newRow("no topic") << "S|" << "" << "";
}

void TstDde::linkTopics()
{
    QFETCH(QString, link);
    QFETCH(QString, service);
    QFETCH(QString, topic);
    const auto split = splitLinkTopic(link);
    QCOMPARE(split.has_value(), !service.isEmpty());
    if (split) {
        QCOMPARE(split->service, service);
        QCOMPARE(split->topic, topic);
    }
}

void TstDde::roundTrip()
{
    DdeServer server(QStringLiteral("RoundTrip"), {QStringLiteral("WWW_OPENURL")});
    server.setHandler([](const QString& topic, const QString& item) -> std::optional<QString> {
        return topic + QLatin1Char('>') + item;
    });
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.zorvane.dde.ROUNDTRIP")));
    QSignalSpy requests(&server, &DdeServer::requested);

    // Service and topic match without regard to case, as in DDE.
    const QString item = QString::fromUtf8("http://h/a,b.swf,/home/u/下载/a.swf");
    const Exchange result = exchange(QStringLiteral("roundtrip"), QStringLiteral("www_openurl"), item);
    QVERIFY2(result.connected, qPrintable(result.error));
    QCOMPARE(result.answer.value_or(QStringLiteral("<none>")), QStringLiteral("www_openurl>") + item);
    QCOMPARE(requests.count(), 1);
    QCOMPARE(requests.at(0).at(1).toString(), item);
}

void TstDde::severalRequestsOnOneConversation()
{
    QStringList seen;
    DdeServer server(QStringLiteral("SEVERAL"), {QStringLiteral("T")});
    server.setHandler([&](const QString&, const QString& item) -> std::optional<QString> {
        seen << item;
        return QString::number(seen.size());
    });
    QVERIFY(server.start());
    const QStringList answers = runAside([] {
        DbusDdeClient client;
        QStringList out;
        if (!client.connect(QStringLiteral("SEVERAL"), QStringLiteral("T")))
            return out;
        for (const char* item : {"one", "two", "three"})
            out << client.request(QString::fromLatin1(item)).value_or(QStringLiteral("failed"));
        return out;
    });
    QCOMPARE(answers, (QStringList{"1", "2", "3"}));
    QCOMPARE(seen, (QStringList{"one", "two", "three"}));
}

void TstDde::serviceWithoutOwner()
{
    QElapsedTimer clock;
    clock.start();
    const Exchange result = exchange(QStringLiteral("NOBODYHERE"), QStringLiteral("WWW_OPENURL"), QStringLiteral("x"));
    QVERIFY(!result.connected);
    QVERIFY(!result.error.isEmpty());
    QVERIFY2(clock.elapsed() < 3000, "a missing server is known at once, not at the time-out");
}

void TstDde::topicNotServed()
{
    DdeServer server(QStringLiteral("ONETOPIC"), {QStringLiteral("WWW_OPENURL")});
    server.setHandler([](const QString&, const QString&) -> std::optional<QString> { return QString(); });
    QVERIFY(server.start());
    QSignalSpy requests(&server, &DdeServer::requested);
    const Exchange result = exchange(QStringLiteral("ONETOPIC"), QStringLiteral("OTHER"), QStringLiteral("x"));
    QVERIFY(!result.connected);
    QCOMPARE(requests.count(), 0);
}

void TstDde::failedRequest()
{
    DdeServer server(QStringLiteral("FAILING"), {QStringLiteral("T")});
    server.setHandler([](const QString&, const QString&) -> std::optional<QString> { return std::nullopt; });
    QVERIFY(server.start());
    const Exchange result = exchange(QStringLiteral("FAILING"), QStringLiteral("T"), QStringLiteral("x"));
    QVERIFY(result.connected);
    QVERIFY(!result.answer.has_value());
    QVERIFY(result.error.contains(QLatin1String(ddebus::requestFailedError)));
}

void TstDde::requestTimesOut()
{
    // A server that takes the request and never answers.
    std::vector<DdeServer::Reply> held;
    DdeServer server(QStringLiteral("SILENT"), {QStringLiteral("T")});
    server.setAsyncHandler([&](const QString&, const QString&, DdeServer::Reply reply) { held.push_back(reply); });
    QVERIFY(server.start());
    QElapsedTimer clock;
    clock.start();
    const Exchange result = exchange(QStringLiteral("SILENT"), QStringLiteral("T"), QStringLiteral("x"), 400);
    QVERIFY(result.connected);
    QVERIFY(!result.answer.has_value());
    QCOMPARE(held.size(), std::size_t(1));
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    // A late answer goes nowhere and does no harm.
    held.front()(QStringLiteral("late"));
}

void TstDde::answerLater()
{
    DdeServer server(QStringLiteral("LATER"), {QStringLiteral("T")});
    server.setAsyncHandler([](const QString&, const QString& item, DdeServer::Reply reply) {
        QTimer::singleShot(50, [reply, item] { reply(item.toUpper()); });
    });
    QVERIFY(server.start());
    const Exchange result = exchange(QStringLiteral("LATER"), QStringLiteral("T"), QStringLiteral("abc"));
    QCOMPARE(result.answer.value_or(QString()), QStringLiteral("ABC"));
}

void TstDde::nameAlreadyTaken()
{
    DdeServer first(QStringLiteral("TAKEN"), {QStringLiteral("T")});
    first.setHandler([](const QString&, const QString&) -> std::optional<QString> { return QStringLiteral("first"); });
    QVERIFY(first.start());
    DdeServer second(QStringLiteral("taken"), {QStringLiteral("T")});
    QVERIFY(!second.start());
    QVERIFY(!second.errorString().isEmpty());
    // The first keeps serving.
    const Exchange result = exchange(QStringLiteral("TAKEN"), QStringLiteral("T"), QStringLiteral("x"));
    QCOMPARE(result.answer.value_or(QString()), QStringLiteral("first"));
}

void TstDde::stoppedServerLeavesTheBus()
{
    auto server = std::make_unique<DdeServer>(QStringLiteral("GOING"), QStringList{QStringLiteral("T")});
    server->setHandler([](const QString&, const QString&) -> std::optional<QString> { return QString(); });
    QVERIFY(server->start());
    QVERIFY(exchange(QStringLiteral("GOING"), QStringLiteral("T"), QStringLiteral("x")).connected);
    server.reset();
    QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.zorvane.dde.GOING")));
    QVERIFY(!exchange(QStringLiteral("GOING"), QStringLiteral("T"), QStringLiteral("x")).connected);
}

void TstDde::requestWithoutConversation()
{
    DbusDdeClient client;
    QVERIFY(!client.request(QStringLiteral("x")).has_value());
    QVERIFY(!client.connect(QStringLiteral("bad name"), QStringLiteral("T")));
    QVERIFY(!client.isConnected());
}

ZV_TEST_MAIN_PRIVATE_BUS(TstDde)
#include "tst_dde.moc"
