// zorvane-host --register and --unregister in a private HOME: the three host
// manifests point at the program and allow only the Zorvane extension, whose
// Chromium ID follows from the key in the built manifest.
#include "support/hostfixture.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace zv::test;

namespace {

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Chromium's extension ID: the first 128 bits of the SHA-256 of the public
// key, each hex digit written as a letter from a to p.
QString chromiumIdOfKey(const QString& base64Key)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromBase64(base64Key.toLatin1()), QCryptographicHash::Sha256).toHex().left(32);
    QString id;
    for (char digit : hash)
        id += QChar(u'a' + QByteArray(1, digit).toInt(nullptr, 16));
    return id;
}

int run(const HostFixture& host, const QString& argument, QByteArray* output = nullptr)
{
    QProcess process;
    process.setProcessEnvironment(host.environment());
    process.start(host.program(), {argument});
    if (!process.waitForFinished(30000))
        return -1;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitCode();
}

const QString kExtensionDir = QStringLiteral(ZV_EXTENSION_DIR);

} // namespace

class TstHostRegistration : public QObject {
    Q_OBJECT
private slots:
    void registerWritesTheManifests_data();
    void registerWritesTheManifests();
    void unregisterRemovesThem();
    void unregisterWithoutManifests();
    void builtExtensions();
};

void TstHostRegistration::registerWritesTheManifests_data()
{
    const QString chromiumKey =
        readJson(kExtensionDir + QStringLiteral("/chromium/manifest.json")).value("key").toString();
    const QString chromiumOrigin = QStringLiteral("chrome-extension://%1/").arg(chromiumIdOfKey(chromiumKey));
    const QString geckoId = readJson(kExtensionDir + QStringLiteral("/firefox/manifest.json"))
                                .value("browser_specific_settings").toObject()
                                .value("gecko").toObject().value("id").toString();
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("allowedKey");
    QTest::addColumn<QString>("allowed");
    QTest::newRow("chromium") << ".config/chromium/NativeMessagingHosts/org.zorvane.host.json" << "allowed_origins"
                              << chromiumOrigin;
    QTest::newRow("google chrome") << ".config/google-chrome/NativeMessagingHosts/org.zorvane.host.json"
                                   << "allowed_origins" << chromiumOrigin;
    QTest::newRow("firefox") << ".mozilla/native-messaging-hosts/org.zorvane.host.json" << "allowed_extensions"
                             << geckoId;
}

void TstHostRegistration::registerWritesTheManifests()
{
    QFETCH(QString, manifest);
    QFETCH(QString, allowedKey);
    QFETCH(QString, allowed);
    QVERIFY(allowed.size() > 20 || allowed.contains(u'@'));
    HostFixture host;
    QVERIFY(host.isValid());
    QByteArray output;
    QCOMPARE(run(host, QStringLiteral("--register"), &output), 0);
    const QString path = QDir(host.home()).filePath(manifest);
    QVERIFY2(output.contains(path.toUtf8()), output.constData());
    const QJsonObject json = readJson(path);
    QCOMPARE(json.value("name").toString(), QStringLiteral("org.zorvane.host"));
    QCOMPARE(json.value("type").toString(), QStringLiteral("stdio"));
    QCOMPARE(json.value("path").toString(), host.program());
    QCOMPARE(json.value(allowedKey).toArray(), QJsonArray{allowed});
    QVERIFY(json.value("description").isString());
    // Registering again replaces the file.
    QCOMPARE(run(host, QStringLiteral("--register")), 0);
    QCOMPARE(readJson(path), json);
}

void TstHostRegistration::unregisterRemovesThem()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QCOMPARE(run(host, QStringLiteral("--register")), 0);
    const QString other = QDir(host.home()).filePath(".mozilla/native-messaging-hosts/other.host.json");
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::WriteOnly));
    otherFile.close();
    // Google Chrome's points at another installation's host.
    const QString chrome = QDir(host.home()).filePath(".config/google-chrome/NativeMessagingHosts/org.zorvane.host.json");
    QFile chromeFile(chrome);
    QVERIFY(chromeFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    chromeFile.write(R"({"name": "org.zorvane.host", "path": "/opt/zorvane/zorvane-host", "type": "stdio"})");
    chromeFile.close();
    QCOMPARE(run(host, QStringLiteral("--unregister")), 0);
    QVERIFY(!QFile::exists(QDir(host.home()).filePath(".config/chromium/NativeMessagingHosts/org.zorvane.host.json")));
    QVERIFY(QFile::exists(chrome));
    QVERIFY(!QFile::exists(QDir(host.home()).filePath(".mozilla/native-messaging-hosts/org.zorvane.host.json")));
    QVERIFY(QFile::exists(other)); // another program's host stays
}

void TstHostRegistration::unregisterWithoutManifests()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QByteArray output;
    QCOMPARE(run(host, QStringLiteral("--unregister"), &output), 0);
    QVERIFY(output.isEmpty());
}

void TstHostRegistration::builtExtensions()
{
    // One source tree: the same scripts in both, each manifest with its
    // browser's own background and the shared entries.
    for (const QString& browser : {QStringLiteral("chromium"), QStringLiteral("firefox")}) {
        const QJsonObject manifest = readJson(kExtensionDir + u'/' + browser + QStringLiteral("/manifest.json"));
        QCOMPARE(manifest.value("manifest_version").toInt(), 3);
        QCOMPARE(manifest.value("action").toObject().value("default_title").toString(), QStringLiteral("Zorvane下载Flash"));
        QVERIFY(manifest.value("permissions").toArray().contains(QStringLiteral("nativeMessaging")));
        for (const QString& script : {QStringLiteral("background.js"), QStringLiteral("recorder.js")}) {
            QFile built(kExtensionDir + u'/' + browser + u'/' + script);
            QFile source(qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/extension/") + script);
            QVERIFY(built.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
            QCOMPARE(built.readAll(), source.readAll());
        }
    }
    const QJsonObject chromium = readJson(kExtensionDir + QStringLiteral("/chromium/manifest.json"));
    QCOMPARE(chromium.value("background").toObject().value("service_worker").toString(), QStringLiteral("background.js"));
    const QJsonObject firefox = readJson(kExtensionDir + QStringLiteral("/firefox/manifest.json"));
    QCOMPARE(firefox.value("background").toObject().value("scripts").toArray(), QJsonArray{"background.js"});
    QVERIFY(!firefox.contains("key"));
}

QTEST_GUILESS_MAIN(TstHostRegistration)
#include "tst_hostregistration.moc"
