#include "support/localports.h"
#include "../download/hostilearia2.h"
#include "platform/dde/dbusddeclient.h"
#include "support/testmain.h"
#include "tools/ddearia2/aria2job.h"
#include "library/handoff/handoff.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "support/testhttpserver.h"
#include "zorvane/common/codepage.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <QTest>
#include <httplib.h>
#include <memory>

using namespace zv;
using namespace zv::aria2;

using zv::test::freeLocalPort;
using zv::test::localPortAnswers;

namespace {

QString binDir()
{
    const QString bin = qEnvironmentVariable("ZV_BIN_DIR");
    return bin.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : bin;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray movieBytes(int n)
{
    QByteArray bytes("FWS");
    bytes.append(char(10));
    for (int i = 0; i < 3000; ++i)
        bytes.append(char((i * 7 + n) & 0xff));
    return bytes;
}

// A running zorvane-aria2.
class ManagerProcess {
public:
    explicit ManagerProcess(const QStringList& arguments)
    {
        m_process.setProgram(binDir() + QStringLiteral("/zorvane-aria2"));
        m_process.setArguments(arguments);
        // Its refusals (stderr) are read with its lines.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start();
    }
    ~ManagerProcess() { end(); }
    // Waits for the line that says it serves; false when it ended instead.
    bool waitServing()
    {
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()) {
            while (m_process.canReadLine()) {
                const QString line = QString::fromUtf8(m_process.readLine());
                m_output += line;
                if (line.startsWith(QLatin1String("zorvane-aria2: serving")))
                    return true;
            }
            if (m_process.state() == QProcess::NotRunning)
                return false;
            m_process.waitForReadyRead(100);
        }
        return false;
    }
    void end()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000))
                m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
    QString output()
    {
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QString m_output;
};

std::optional<QString> request(const QString& service, const QString& item)
{
    DbusDdeClient client;
    if (!client.connect(service, QStringLiteral("WWW_OPENURL")))
        return std::nullopt;
    return client.request(item);
}

} // namespace

class TstDdeAria2 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void jobs_data();
    void jobs();
    void ambiguousCommaPrefersExistingFolder();
    void help();
    void badOptions_data();
    void badOptions();
    void savesForBothTopics();
    void refusesAnItemWithoutTarget();
    void wholeChainThroughTrevic();
    void usesRunningAria2();
    void wrongSecretOfRunningAria2();
    void endsTheAria2ItStarted();
    void aria2AtAnAddress_data();
    void aria2AtAnAddress();
    void wrongSecretAtAnAddress();
    void refusesFileAddresses();
    void sameNameAtOnceKeepsEveryMovie();
    void hostileAnswersAtAnAddress_data();
    void hostileAnswersAtAnAddress();
    void controlCharactersInNames();

private:
    bool m_haveAria2 = false;
    test::TestHttpServer m_http;
    QTemporaryDir m_config;
};

void TstDdeAria2::initTestCase()
{
    m_haveAria2 = !QStandardPaths::findExecutable(QStringLiteral("aria2c")).isEmpty();
    qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
    qputenv("LC_ALL", "C.UTF-8");
    codepage::setSystemCharset("UTF-8");
    for (int n = 1; n <= 3; ++n) {
        const QByteArray body = movieBytes(n);
        m_http.server().Get(QStringLiteral("/movies/m%1.swf").arg(n).toStdString(),
                            [body](const httplib::Request&, httplib::Response& res) {
                                res.set_content(body.toStdString(), "application/x-shockwave-flash");
                            });
    }
    // Six movies of one file name, in folders of their own on the server.
    for (int n = 1; n <= 6; ++n) {
        const QByteArray body = movieBytes(10 + n);
        m_http.server().Get(QStringLiteral("/folder%1/same.swf").arg(n).toStdString(),
                            [body](const httplib::Request&, httplib::Response& res) {
                                res.set_content(body.toStdString(), "application/x-shockwave-flash");
                            });
    }
    QVERIFY(m_http.start());
}

void TstDdeAria2::jobs_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("netants");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("out");
    QTest::newRow("netants full path") << "http://h/a.swf,/home/u/Flash/Flash_1.swf" << true << "http://h/a.swf"
                                       << "/home/u/Flash/" << "Flash_1.swf";
    QTest::newRow("flashget directory") << "http://h/a.swf,/home/u/Flash/" << false << "http://h/a.swf"
                                        << "/home/u/Flash/" << "";
    QTest::newRow("netants root folder") << "http://h/a.swf,/a.swf" << true << "http://h/a.swf" << "/" << "a.swf";
    QTest::newRow("flashget root folder") << "http://h/a.swf,/" << false << "http://h/a.swf" << "/" << "";
    QTest::newRow("comma in the url") << "http://h/get?f=a,b&x=1,/srv/f/a.swf" << true << "http://h/get?f=a,b&x=1"
                                      << "/srv/f/" << "a.swf";
    QTest::newRow("chinese name") << QString::fromUtf8("http://h/a.swf,/home/u/动画/第一.swf") << true
                                  << "http://h/a.swf" << QString::fromUtf8("/home/u/动画/") << QString::fromUtf8("第一.swf");
    QTest::newRow("netants path ending in a slash")
        << "http://h/a.swf,/srv/f/" << true << "http://h/a.swf" << "/srv/f/" << "";
    QTest::newRow("no target") << "http://h/a.swf" << true << "" << "" << "";
    QTest::newRow("relative target") << "http://h/a.swf,Flash/a.swf" << true << "" << "" << "";
    QTest::newRow("no url") << ",/srv/f/a.swf" << true << "" << "" << "";
}

void TstDdeAria2::jobs()
{
    QFETCH(QString, item);
    QFETCH(bool, netants);
    QFETCH(QString, url);
    QFETCH(QString, dir);
    QFETCH(QString, out);
    const auto job = jobForItem(item, netants ? ItemForm::FullPath : ItemForm::Directory);
    QCOMPARE(job.has_value(), !url.isEmpty());
    if (job) {
        QCOMPARE(job->url, url);
        QCOMPARE(job->dir, dir);
        QCOMPARE(job->out, out);
    }
}

void TstDdeAria2::ambiguousCommaPrefersExistingFolder()
{
    QTemporaryDir folder;
    // The URL holds ",/" itself: the split goes where the folder exists.
    const QString item = QStringLiteral("http://h/a,/b.swf,") + folder.path() + QStringLiteral("/");
    const auto job = jobForItem(item, ItemForm::Directory);
    QVERIFY(job.has_value());
    QCOMPARE(job->url, QStringLiteral("http://h/a,/b.swf"));
    QCOMPARE(job->dir, folder.path() + QStringLiteral("/"));
}

void TstDdeAria2::help()
{
    QProcess process;
    process.start(binDir() + QStringLiteral("/zorvane-aria2"), {QStringLiteral("--help")});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString text = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY(text.contains(QLatin1String("NETANTS|WWW_OPENURL")));
    QVERIFY(text.contains(QLatin1String("aria2c --enable-rpc --rpc-listen-port=PORT --rpc-secret=SECRET")));
    QVERIFY(text.contains(QLatin1String("--rpc-port")));
}

void TstDdeAria2::badOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("port not a number") << QStringList{"--rpc-port", "http"} << "--rpc-port";
    QTest::newRow("port out of range") << QStringList{"--rpc-port", "70000"} << "--rpc-port";
    // It would end up in aria2's configuration file as a line of its own.
    QTest::newRow("--rpc-url not http") << QStringList{"--rpc-url", "file:///tmp/jsonrpc"} << "--rpc-url";
    QTest::newRow("--rpc-url and --rpc-port") << QStringList{"--rpc-url", "http://127.0.0.1:6800/jsonrpc", "--rpc-port",
                                                             "6800"}
                                              << "not both";
    QTest::newRow("secret file missing") << QStringList{"--rpc-secret-file", "/nonexistent/secret"}
                                         << "--rpc-secret-file";
    QTest::newRow("secret with a line break") << QStringList{"--rpc-port", QString::number(freeLocalPort()), "--rpc-secret",
                                                             "x\nrpc-listen-all=true"}
                                              << "line break";
}

void TstDdeAria2::badOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QProcess process;
    process.start(binDir() + QStringLiteral("/zorvane-aria2"), arguments);
    QVERIFY(process.waitForFinished(10000));
    QVERIFY(process.exitCode() != 0);
    QVERIFY(QString::fromUtf8(process.readAllStandardError()).contains(message));
}

void TstDdeAria2::savesForBothTopics()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    QTemporaryDir target;
    ManagerProcess manager({QStringLiteral("--rpc-port"), QString::number(freeLocalPort())});
    QVERIFY2(manager.waitServing(), qPrintable(manager.output()));
    QVERIFY(manager.output().contains(QLatin1String("started here")));

    // NetAnts: the full path; an existing file is replaced under its name.
    const QString full = target.filePath(QStringLiteral("Flash_1.swf"));
    {
        QFile old(full);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content");
    }
    const auto gid = request(QStringLiteral("NETANTS"), m_http.url(QStringLiteral("/movies/m1.swf")) + QLatin1Char(',') + full);
    QVERIFY(gid.has_value());
    QVERIFY(!gid->isEmpty());
    // FlashGet: the directory only, the name from the address. Nobody was
    // asked about the user's file of that name: it stays, and the movie
    // goes under a free name.
    const QString sub = target.filePath(QStringLiteral("sub")) + QLatin1Char('/');
    QVERIFY(QDir().mkpath(sub));
    {
        QFile users(sub + QStringLiteral("m2.swf"));
        QVERIFY(users.open(QIODevice::WriteOnly));
        users.write("the user's own file");
    }
    QVERIFY(request(QStringLiteral("FLASHGET"), m_http.url(QStringLiteral("/movies/m2.swf")) + QLatin1Char(',') + sub)
                .has_value());
    // The other movie into an empty folder keeps its own name.
    const QString fresh = target.filePath(QStringLiteral("fresh")) + QLatin1Char('/');
    QVERIFY(request(QStringLiteral("FLASHGET"), m_http.url(QStringLiteral("/movies/m3.swf")) + QLatin1Char(',') + fresh)
                .has_value());

    QTRY_COMPARE_WITH_TIMEOUT(readAll(full), movieBytes(1), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(sub + QStringLiteral("m2.1.swf")), movieBytes(2), 20000);
    QCOMPARE(readAll(sub + QStringLiteral("m2.swf")), QByteArray("the user's own file"));
    QTRY_COMPARE_WITH_TIMEOUT(readAll(fresh + QStringLiteral("m3.swf")), movieBytes(3), 20000);
    QVERIFY(!QFile::exists(full + QStringLiteral(".1")));
}

void TstDdeAria2::refusesAnItemWithoutTarget()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    ManagerProcess manager({QStringLiteral("--rpc-port"), QString::number(freeLocalPort())});
    QVERIFY2(manager.waitServing(), qPrintable(manager.output()));
    QVERIFY(!request(QStringLiteral("NETANTS"), QStringLiteral("http://h/a.swf")).has_value());
    QVERIFY(!request(QStringLiteral("FLASHGET"), QStringLiteral("no url at all")).has_value());
    // Still serving.
    QTemporaryDir target;
    QVERIFY(request(QStringLiteral("FLASHGET"), m_http.url(QStringLiteral("/movies/m3.swf")) + QLatin1Char(',')
                                                   + target.path() + QLatin1Char('/'))
                .has_value());
    QTRY_COMPARE_WITH_TIMEOUT(readAll(target.filePath(QStringLiteral("m3.swf"))), movieBytes(3), 20000);
}

void TstDdeAria2::wholeChainThroughTrevic()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    ManagerProcess manager({QStringLiteral("--rpc-port"), QString::number(freeLocalPort())});
    QVERIFY2(manager.waitServing(), qPrintable(manager.output()));

    // The library's side: trevic beside tmptool.txt, the tool stored as NetAnts.
    QTemporaryDir program;
    QVERIFY(QFile::copy(binDir() + QStringLiteral("/trevic"), program.filePath(QStringLiteral("trevic"))));
    RegistryHive hive;
    RegistrySettings settings(hive);
    QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                 QStringLiteral("RuridAderTool"), QStringLiteral("0")));
    QTemporaryDir favorite;
    const QList<DownloadItem> items{
        {QStringLiteral("Flash_a.swf"), m_http.url(QStringLiteral("/movies/m1.swf"))},
        {QStringLiteral("Flash_b.swf"), m_http.url(QStringLiteral("/movies/m2.swf"))},
        {QString::fromUtf8("第三.swf"), m_http.url(QStringLiteral("/movies/m3.swf"))},
    };
    const QString handoff = handoffFilePath(program.path());
    QVERIFY(writeHandoffFile(handoff, items, favorite.path() + QLatin1Char('/'), toolNetAnts));

    QProcess trevic;
    trevic.start(program.filePath(QStringLiteral("trevic")), {});
    QVERIFY(trevic.waitForFinished(20000));
    QVERIFY(!QFile::exists(handoff));
    for (int n = 0; n < items.size(); ++n)
        QTRY_COMPARE_WITH_TIMEOUT(readAll(favorite.filePath(items[n].FileName)), movieBytes(n + 1), 20000);
}

void TstDdeAria2::usesRunningAria2()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    const quint16 port = freeLocalPort();
    QProcess aria2;
    aria2.setStandardOutputFile(QProcess::nullDevice());
    aria2.start(QStringLiteral("aria2c"),
                {QStringLiteral("--enable-rpc"), QStringLiteral("--rpc-listen-port=%1").arg(port),
                 QStringLiteral("--rpc-secret=test-secret"), QStringLiteral("--quiet=true"),
                 QStringLiteral("--stop-with-process=%1").arg(QCoreApplication::applicationPid())});
    QVERIFY(aria2.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(localPortAnswers(port), 10000);
    {
        ManagerProcess manager({QStringLiteral("--rpc-port"), QString::number(port), QStringLiteral("--rpc-secret"),
                                QStringLiteral("test-secret")});
        QVERIFY2(manager.waitServing(), qPrintable(manager.output()));
        QVERIFY(manager.output().contains(QLatin1String("already running")));
        QTemporaryDir target;
        const QString full = target.filePath(QStringLiteral("mine.swf"));
        QVERIFY(request(QStringLiteral("NETANTS"), m_http.url(QStringLiteral("/movies/m2.swf")) + QLatin1Char(',') + full)
                    .has_value());
        QTRY_COMPARE_WITH_TIMEOUT(readAll(full), movieBytes(2), 20000);
    }
    // Not ours to end: it keeps running after the manager.
    QVERIFY(localPortAnswers(port));
    aria2.terminate();
    QVERIFY(aria2.waitForFinished(10000));
}

void TstDdeAria2::wrongSecretOfRunningAria2()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    const quint16 port = freeLocalPort();
    QProcess aria2;
    aria2.setStandardOutputFile(QProcess::nullDevice());
    aria2.start(QStringLiteral("aria2c"),
                {QStringLiteral("--enable-rpc"), QStringLiteral("--rpc-listen-port=%1").arg(port),
                 QStringLiteral("--rpc-secret=right"), QStringLiteral("--quiet=true"),
                 QStringLiteral("--stop-with-process=%1").arg(QCoreApplication::applicationPid())});
    QVERIFY(aria2.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(localPortAnswers(port), 10000);

    QProcess manager;
    manager.start(binDir() + QStringLiteral("/zorvane-aria2"),
                  {QStringLiteral("--rpc-port"), QString::number(port), QStringLiteral("--rpc-secret"), QStringLiteral("wrong")});
    QVERIFY(manager.waitForFinished(15000));
    QCOMPARE(manager.exitCode(), 1);
    QVERIFY(QString::fromUtf8(manager.readAllStandardError()).contains(QLatin1String("--rpc-secret")));
    aria2.terminate();
    QVERIFY(aria2.waitForFinished(10000));
}

void TstDdeAria2::endsTheAria2ItStarted()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    const quint16 port = freeLocalPort();
    ManagerProcess manager({QStringLiteral("--rpc-port"), QString::number(port)});
    QVERIFY2(manager.waitServing(), qPrintable(manager.output()));
    QVERIFY(localPortAnswers(port));
    // A second manager cannot take the DDE names, and says so.
    {
        QProcess second;
        second.start(binDir() + QStringLiteral("/zorvane-aria2"), {QStringLiteral("--rpc-port"), QString::number(freeLocalPort())});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QLatin1String("NETANTS")));
    }
    manager.end();
    QCOMPARE(manager.process().exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!localPortAnswers(port), 10000);
}

namespace {

// An aria2 with the secret, on 127.0.0.1 at a free port, for as long as it
// lives.
class SecretAria2 {
public:
    explicit SecretAria2(const QString& secret) : m_port(freeLocalPort())
    {
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(QStringLiteral("aria2c"),
                        {QStringLiteral("--enable-rpc"), QStringLiteral("--rpc-listen-port=%1").arg(m_port),
                         QStringLiteral("--rpc-secret=") + secret, QStringLiteral("--quiet=true"),
                         QStringLiteral("--stop-with-process=%1").arg(QCoreApplication::applicationPid())});
    }
    ~SecretAria2()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool waitListening()
    {
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            if (localPortAnswers(m_port))
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/jsonrpc").arg(m_port); }

private:
    quint16 m_port;
    QProcess m_process;
};

} // namespace

// zorvane-aria2 --rpc-url: the hand-off goes to an aria2 that runs elsewhere,
// with the secret from a file or the environment, never on the command line.
void TstDdeAria2::aria2AtAnAddress_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("secret from a file") << QStringLiteral("file");
    QTest::newRow("secret from the environment") << QStringLiteral("environment");
}

void TstDdeAria2::aria2AtAnAddress()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    QFETCH(QString, source);
    const QString secret = QStringLiteral("s3cret-for-the-machine");
    SecretAria2 aria2(secret);
    QVERIFY(aria2.waitListening());
    QTemporaryDir secrets;
    QStringList arguments{QStringLiteral("--rpc-url"), aria2.url()};
    if (source == u"file") {
        QFile file(secrets.filePath(QStringLiteral("secret")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(secret.toUtf8() + '\n');
        file.close();
        arguments << QStringLiteral("--rpc-secret-file") << file.fileName();
    } else {
        qputenv("ZORVANE_ARIA2_SECRET", secret.toUtf8());
    }
    ManagerProcess manager(arguments);
    const bool serving = manager.waitServing();
    qunsetenv("ZORVANE_ARIA2_SECRET");
    QVERIFY2(serving, qPrintable(manager.output()));
    QVERIFY(manager.output().contains(QStringLiteral("aria2 at ") + aria2.url()));
    // The secret is nowhere in the manager's command line.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(manager.process().processId()));
    QVERIFY(cmdline.open(QIODevice::ReadOnly));
    QVERIFY(!cmdline.readAll().contains(secret.toUtf8()));

    QTemporaryDir target;
    const QString full = target.filePath(QStringLiteral("remote.swf"));
    QVERIFY(request(QStringLiteral("NETANTS"), m_http.url(QStringLiteral("/movies/m1.swf")) + QLatin1Char(',') + full)
                .has_value());
    QVERIFY(request(QStringLiteral("FLASHGET"), m_http.url(QStringLiteral("/movies/m2.swf")) + QLatin1Char(',')
                                                   + target.path() + QLatin1Char('/'))
                .has_value());
    QTRY_COMPARE_WITH_TIMEOUT(readAll(full), movieBytes(1), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(readAll(target.filePath(QStringLiteral("m2.swf"))), movieBytes(2), 20000);
    // Not started here, so not ended here either.
    manager.end();
    QVERIFY(QUrl(aria2.url()).port() > 0 && localPortAnswers(quint16(QUrl(aria2.url()).port())));
}

void TstDdeAria2::wrongSecretAtAnAddress()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    SecretAria2 aria2(QStringLiteral("right"));
    QVERIFY(aria2.waitListening());
    QTemporaryDir secrets;
    QFile file(secrets.filePath(QStringLiteral("secret")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("wrong\n");
    file.close();
    QProcess manager;
    manager.start(binDir() + QStringLiteral("/zorvane-aria2"),
                  {QStringLiteral("--rpc-url"), aria2.url(), QStringLiteral("--rpc-secret-file"), file.fileName()});
    QVERIFY(manager.waitForFinished(15000));
    QCOMPARE(manager.exitCode(), 1);
    const QString error = QString::fromUtf8(manager.readAllStandardError());
    QVERIFY2(error.contains(QLatin1String("refused the secret")), qPrintable(error));
    QVERIFY(error.contains(aria2.url()));
}

// A file: address would have aria2 copy a file of its machine into the folder.
void TstDdeAria2::refusesFileAddresses()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    ManagerProcess manager({QStringLiteral("--rpc-port"), QString::number(freeLocalPort())});
    QVERIFY2(manager.waitServing(), qPrintable(manager.output()));
    QTemporaryDir secrets;
    const QString secretPath = secrets.filePath(QStringLiteral("private.swf"));
    {
        QFile secret(secretPath);
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("private");
    }
    QTemporaryDir target;
    const QString full = target.filePath(QStringLiteral("copy.swf"));
    QVERIFY(!request(QStringLiteral("NETANTS"), QUrl::fromLocalFile(secretPath).toString() + QLatin1Char(',') + full)
                 .has_value());
    QVERIFY(!request(QStringLiteral("FLASHGET"), QStringLiteral("FILE://") + secretPath + QLatin1Char(',') + target.path()
                                                    + QLatin1Char('/'))
                 .has_value());
    QTRY_VERIFY_WITH_TIMEOUT(manager.output().contains(QLatin1String("http, https, ftp and sftp addresses only")), 5000);
    // Still serving, and a network address goes through.
    QVERIFY(request(QStringLiteral("NETANTS"), m_http.url(QStringLiteral("/movies/m3.swf")) + QLatin1Char(',') + full)
                .has_value());
    QTRY_COMPARE_WITH_TIMEOUT(readAll(full), movieBytes(3), 20000);
    // aria2 removes its control file (copy.swf.aria2) just after the last bytes.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(target.path()).entryList(QDir::Files), QStringList{QStringLiteral("copy.swf")}, 5000);
}

// FlashGet items name only the folder: six movies of one name handed over at
// once each end in a file of their own, none written over another.
void TstDdeAria2::sameNameAtOnceKeepsEveryMovie()
{
    if (!m_haveAria2)
        QSKIP("aria2c is not installed (Debian package aria2)");
    ManagerProcess manager({QStringLiteral("--rpc-port"), QString::number(freeLocalPort())});
    QVERIFY2(manager.waitServing(), qPrintable(manager.output()));
    QTemporaryDir target;
    const QString folder = target.path() + QLatin1Char('/');
    for (int n = 1; n <= 6; ++n) {
        QVERIFY(request(QStringLiteral("FLASHGET"),
                        m_http.url(QStringLiteral("/folder%1/same.swf").arg(n)) + QLatin1Char(',') + folder)
                    .has_value());
    }
    QTRY_COMPARE_WITH_TIMEOUT(QDir(target.path()).entryList({QStringLiteral("*.swf")}, QDir::Files).size(), 6, 20000);
    QTest::qWait(500); // any download still writing over a file would have done so
    QSet<QByteArray> contents;
    for (const QString& name : QDir(target.path()).entryList({QStringLiteral("*.swf")}, QDir::Files))
        contents.insert(readAll(target.filePath(name)));
    QSet<QByteArray> expected;
    for (int n = 1; n <= 6; ++n)
        expected.insert(movieBytes(10 + n));
    QCOMPARE(contents, expected);
}

Q_DECLARE_METATYPE(zv::test::HostileAria2::Answer)

void TstDdeAria2::hostileAnswersAtAnAddress_data()
{
    using Answer = zv::test::HostileAria2::Answer;
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("errorHas");
    QTest::newRow("endless body") << Answer::Endless << "the answer is longer than 4194304 bytes";
    QTest::newRow("redirect to another origin") << Answer::Redirect << "redirect (HTTP 307";
    QTest::newRow("not JSON") << Answer::NotJson << "not a JSON-RPC answer";
}

// Whatever the address answers, zorvane-aria2 ends with a message of it, and
// the secret reaches no other origin.
void TstDdeAria2::hostileAnswersAtAnAddress()
{
    QFETCH(zv::test::HostileAria2::Answer, answer);
    QFETCH(QString, errorHas);
    zv::test::HostileAria2 server(answer);
    QVERIFY(server.start());
    QProcess manager;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZORVANE_ARIA2_SECRET"), QStringLiteral("s3cret-for-the-machine"));
    manager.setProcessEnvironment(env);
    manager.start(binDir() + QStringLiteral("/zorvane-aria2"), {QStringLiteral("--rpc-url"), server.url()});
    QVERIFY(manager.waitForFinished(30000));
    QCOMPARE(manager.exitStatus(), QProcess::NormalExit);
    QCOMPARE(manager.exitCode(), 1);
    const QString error = QString::fromUtf8(manager.readAllStandardError());
    QVERIFY2(error.contains(errorHas), qPrintable(error));
    QCOMPARE(server.bodiesElsewhere(), QByteArray());
}

// aria2 would make a file of a name with ESC or a line break in it: such an
// item is refused; and what aria2 answers is shown with its control
// characters as %XX.
void TstDdeAria2::controlCharactersInNames()
{
    zv::test::HostileAria2 server(zv::test::HostileAria2::Answer::ControlNames);
    QVERIFY(server.start());
    ManagerProcess manager({QStringLiteral("--rpc-url"), server.url()});
    QVERIFY2(manager.waitServing(), qPrintable(manager.output()));
    QTemporaryDir target;
    const QString movie = m_http.url(QStringLiteral("/movies/m1.swf"));
    QVERIFY(!request(QStringLiteral("NETANTS"), movie + QLatin1Char(',') + target.filePath(QStringLiteral("a\x1b[2J\nb.swf")))
                 .has_value());
    QVERIFY(!request(QStringLiteral("FLASHGET"), m_http.url(QStringLiteral("/movies/a%1B%0Ab.swf")) + QLatin1Char(',')
                                                    + target.path() + QLatin1Char('/'))
                 .has_value());
    QTRY_VERIFY_WITH_TIMEOUT(manager.output().count(QLatin1String("holds control characters")) == 2, 5000);
    QVERIFY(!server.methods().contains(QStringLiteral("aria2.addUri")));

    QVERIFY(request(QStringLiteral("NETANTS"), movie + QLatin1Char(',') + target.filePath(QStringLiteral("m1.swf")))
                .has_value());
    QTRY_VERIFY_WITH_TIMEOUT(manager.output().contains(QLatin1String("added 2089b05e%1B[2Jcca3d829: ")), 5000);
    manager.end();
    QVERIFY2(!manager.output().contains(QChar(0x1b)), qPrintable(manager.output()));
}

ZV_TEST_MAIN_PRIVATE_BUS(TstDdeAria2)
#include "tst_ddearia2.moc"
