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
#include <QTemporaryDir>
#include <unistd.h>
#include <QtTest>

using namespace zv::test;

namespace {

// Returns an empty object when the file cannot be opened, and also when its text is not JSON or
// holds an array, because object() of such a document is empty; callers therefore see a missing
// manifest as one lacking every key.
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
    // The key is decoded from base64, hashed with SHA-256, and the hex form is cut to 32 digits,
    // that is 128 bits.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromBase64(base64Key.toLatin1()), QCryptographicHash::Sha256).toHex().left(32);
    QString id;
    // Each hex digit, parsed alone as a number from 0 to 15, is added to 'a': for example, the hex
    // pair "3f" becomes "dp", since '3' maps to 'd' and 'f' (15) maps to 'p'.
    for (char digit : hash)
        id += QChar(u'a' + QByteArray(1, digit).toInt(nullptr, 16));
    return id;
}

// Runs the host program with one argument and returns its exit code, or -1 if it has not finished
// within 30 seconds; -1 differs from the 0 and 1 the tests expect. An empty env means the
// fixture's own environment, so an empty environment cannot be passed through here.
int run(const HostFixture& host, const QString& argument, QByteArray* output = nullptr, QByteArray* errors = nullptr,
        const QProcessEnvironment& env = QProcessEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env.isEmpty() ? host.environment() : env);
    process.start(host.program(), {argument});
    if (!process.waitForFinished(30000))
        return -1;
    // Both streams are read only after the process ends, and each is read separately, so stdout
    // and stderr can be checked apart.
    if (output)
        *output = process.readAllStandardOutput();
    if (errors)
        *errors = process.readAllStandardError();
    return process.exitCode();
}

// Paths relative to the fixture's home; the Google Chrome manifest path is spelled out only in the
// data rows.
const QString kChromiumManifest = QStringLiteral(".config/chromium/NativeMessagingHosts/org.zorvane.host.json");
const QString kFirefoxManifest = QStringLiteral(".mozilla/native-messaging-hosts/org.zorvane.host.json");

// Lays out files under home from lines of a small language, @ standing for
// home: "dir PATH", "file PATH=TEXT", "link PATH=TARGET". False when a step
// fails.
bool layOut(const QString& home, const QStringList& lines)
{
    for (const QString& line : lines) {
        // The kind is the text before the first space; everything after it, spaces included, is
        // the rest.
        const QString kind = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        // The path ends at the first '='; the value is everything after it, so TEXT may itself
        // hold '='. For example, "link a/b=@/notes.txt" gives the path home/a/b and, after
        // replacement, the value home/notes.txt.
        const QString path = QDir(home).filePath(rest.section(u'=', 0, 0));
        QString value = rest.section(u'=', 1);
        // Every '@' in the value is replaced, in file text as well as in link targets.
        value.replace(u'@', home);
        // Parent folders are made as real folders for every kind, before the kind is checked, so a
        // link can sit at a nested name. This is why the data rows make only the last part of a
        // path into a link.
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        if (kind == u"dir") {
            if (!QDir().mkpath(path))
                return false;
        } else if (kind == u"file") {
            QFile file(path);
            // WriteOnly truncates any existing file; a short write counts as a failure.
            if (!file.open(QIODevice::WriteOnly) || file.write(value.toUtf8()) != value.toUtf8().size())
                return false;
        } else if (kind == u"link") {
            // Creates a symbolic link at path pointing to value; the target need not exist, which
            // lets rows make dangling links.
            if (!QFile::link(value, path))
                return false;
        } else {
            // An unknown kind makes the whole layout fail, so a mistyped row fails the test
            // instead of being skipped.
            return false;
        }
    }
    return true;
}

// Checks lines under home: "file PATH=TEXT" (a regular file holding TEXT),
// "link PATH" (still a symbolic link), "manifest PATH" (a regular file, a
// manifest naming program), "absent PATH", "empty PATH" (a folder with
// nothing in it). The lines that do not hold, with why.
QStringList mismatches(const QString& home, const QStringList& lines, const QString& program)
{
    QStringList wrong;
    for (const QString& line : lines) {
        const QString kind = line.section(u' ', 0, 0);
        const QString rest = line.section(u' ', 1);
        const QString path = QDir(home).filePath(rest.section(u'=', 0, 0));
        // QFileInfo follows links for isFile, isDir and exists, but not for isSymLink. That is why
        // each check below tests isSymLink explicitly.
        const QFileInfo info(path);
        if (kind == u"file" || kind == u"manifest") {
            QFile file(path);
            // Without the isSymLink test, a link to a regular file would pass as a file.
            if (info.isSymLink() || !info.isFile() || !file.open(QIODevice::ReadOnly)) {
                wrong << line + QStringLiteral(": not a regular file");
                continue;
            }
            const QByteArray text = file.readAll();
            if (kind == u"file" && text != rest.section(u'=', 1).toUtf8())
                wrong << line + QStringLiteral(": holds ") + QString::fromUtf8(text);
            // A manifest line checks only that "path" names the program; the other keys are left
            // to registerWritesTheManifests.
            if (kind == u"manifest" && QJsonDocument::fromJson(text).object().value("path").toString() != program)
                wrong << line + QStringLiteral(": holds ") + QString::fromUtf8(text);
        } else if (kind == u"link") {
            if (!info.isSymLink())
                wrong << line + QStringLiteral(": no longer a link");
        } else if (kind == u"absent") {
            // exists() is false for a dangling link, so isSymLink is also needed to catch a link
            // left at the name.
            if (info.exists() || info.isSymLink())
                wrong << line + QStringLiteral(": exists");
        } else if (kind == u"empty") {
            // Hidden and System are included so that dotfiles and special files also count as
            // content.
            if (!info.isDir() || !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
                wrong << line + QStringLiteral(": not an empty folder");
        } else {
            // An unknown kind is reported as a mismatch, so a mistyped check cannot pass silently.
            wrong << line + QStringLiteral(": unknown check");
        }
    }
    return wrong;
}

// A macro the build must define; the built extension folders and their manifests are read from
// there.
const QString kExtensionDir = QStringLiteral(ZV_EXTENSION_DIR);

} // namespace

// Each private slot is a test; a slot ending in _data supplies the rows for the slot of the same
// name without the suffix.
class TstHostRegistration : public QObject {
    Q_OBJECT
private slots:
    void registerWritesTheManifests_data();
    void registerWritesTheManifests();
    void unregisterRemovesThem();
    void unregisterWithoutManifests();
    void linksAreNotFollowed_data();
    void linksAreNotFollowed();
    void homeMustBeAFolder_data();
    void homeMustBeAFolder();
    void builtExtensions();
};

void TstHostRegistration::registerWritesTheManifests_data()
{
    // The expected allowed entries are derived from the built manifests, so the test follows
    // whatever key and gecko id the build produced.
    const QString chromiumKey =
        readJson(kExtensionDir + QStringLiteral("/chromium/manifest.json")).value("key").toString();
    const QString chromiumOrigin = QStringLiteral("chrome-extension://%1/").arg(chromiumIdOfKey(chromiumKey));
    const QString geckoId = readJson(kExtensionDir + QStringLiteral("/firefox/manifest.json"))
                                .value("browser_specific_settings").toObject()
                                .value("gecko").toObject().value("id").toString();
    QTest::addColumn<QString>("manifest");
    QTest::addColumn<QString>("allowedKey");
    QTest::addColumn<QString>("allowed");
    // Chromium and Google Chrome share one origin; the three rows cover the three manifests
    // --register writes.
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
    // The Chromium origin is always 52 characters long; on the Firefox row, this check requires
    // the gecko id to contain an '@', so an empty id read from a missing manifest fails here.
    QVERIFY(allowed.size() > 20 || allowed.contains(u'@'));
    HostFixture host;
    QVERIFY(host.isValid());
    QByteArray output;
    QCOMPARE(run(host, QStringLiteral("--register"), &output), 0);
    const QString path = QDir(host.home()).filePath(manifest);
    // --register reports each manifest it writes on stdout, by its absolute path.
    QVERIFY2(output.contains(path.toUtf8()), output.constData());
    const QJsonObject json = readJson(path);
    QCOMPARE(json.value("name").toString(), QStringLiteral("org.zorvane.host"));
    QCOMPARE(json.value("type").toString(), QStringLiteral("stdio"));
    QCOMPARE(json.value("path").toString(), host.program());
    // The comparison is made against the whole array, so exactly one allowed entry is accepted.
    QCOMPARE(json.value(allowedKey).toArray(), QJsonArray{allowed});
    QVERIFY(json.value("description").isString());
    // Registering again replaces the file.
    QCOMPARE(run(host, QStringLiteral("--register")), 0);
    // Only the contents are compared: the second run must produce an identical object.
    QCOMPARE(readJson(path), json);
}

void TstHostRegistration::unregisterRemovesThem()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QCOMPARE(run(host, QStringLiteral("--register")), 0);
    // The Firefox manifests folder exists only because --register made it, so this file must be
    // created after the first run.
    const QString other = QDir(host.home()).filePath(".mozilla/native-messaging-hosts/other.host.json");
    QFile otherFile(other);
    QVERIFY(otherFile.open(QIODevice::WriteOnly));
    otherFile.close();
    // Google Chrome's points at another installation's host.
    const QString chrome = QDir(host.home()).filePath(".config/google-chrome/NativeMessagingHosts/org.zorvane.host.json");
    QFile chromeFile(chrome);
    // Truncate overwrites the manifest that --register just wrote with one naming another
    // program's path.
    QVERIFY(chromeFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    chromeFile.write(R"({"name": "org.zorvane.host", "path": "/opt/zorvane/zorvane-host", "type": "stdio"})");
    chromeFile.close();
    // --unregister removes a manifest only when its path names this program; other manifests with
    // our name and files with other names are kept.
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
    // With no manifests present, --unregister succeeds and prints nothing; stdout reports removals
    // only.
    QVERIFY(output.isEmpty());
}

void TstHostRegistration::linksAreNotFollowed_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("before");   // layOut's lines; @ is home
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");     // on stdout with 0, on stderr otherwise
    QTest::addColumn<QStringList>("after");    // mismatches' lines
    // The manifest the program would write, for the unregister cases; its
    // path names the copied program (filled in by the test).
    const QString ours = QStringLiteral(R"({"name": "org.zorvane.host", "path": "PROGRAM", "type": "stdio"})");

    // The link itself is replaced by a regular manifest, the user's file keeps "mine", and the
    // other manifests are still written.
    QTest::newRow("register: a link to a user's file at the manifest's name")
        << "--register" << QStringList{"file notes.txt=mine", "link " + kChromiumManifest + "=@/notes.txt"} << 0
        << "written @/" + kChromiumManifest + " (in place of a symbolic link)"
        << QStringList{"file notes.txt=mine", "manifest " + kChromiumManifest, "manifest " + kFirefoxManifest};
    // The dangling link's target must not be created through the link.
    QTest::newRow("register: a link to nowhere at the manifest's name")
        << "--register" << QStringList{"link " + kFirefoxManifest + "=@/made-through-the-link.json"} << 0
        << "written @/" + kFirefoxManifest + " (in place of a symbolic link)"
        << QStringList{"absent made-through-the-link.json", "manifest " + kFirefoxManifest};
    // Refused with exit code 1; the link remains and its target folder stays empty.
    QTest::newRow("register: the manifests' folder is a link")
        << "--register" << QStringList{"dir elsewhere", "link .config/chromium/NativeMessagingHosts=@/elsewhere"} << 1
        << "@/.config/chromium/NativeMessagingHosts is a symbolic link"
        << QStringList{"empty elsewhere", "link .config/chromium/NativeMessagingHosts"};
    // Here only the emptiness of the target folder is checked after the run.
    QTest::newRow("register: .config is a link")
        << "--register" << QStringList{"dir elsewhere", "link .config=@/elsewhere"} << 1
        << "@/.config is a symbolic link" << QStringList{"empty elsewhere"};
    QTest::newRow("register: .mozilla is a link")
        << "--register" << QStringList{"dir elsewhere", "link .mozilla=@/elsewhere"} << 1
        << "@/.mozilla is a symbolic link" << QStringList{"empty elsewhere", "link .mozilla"};
    // The expected message ends at ": ", after which the program adds its own error text; the
    // folder must stay empty.
    QTest::newRow("register: a folder at the manifest's name")
        << "--register" << QStringList{"dir " + kChromiumManifest} << 1 << "@/" + kChromiumManifest + ": "
        << QStringList{"empty " + kChromiumManifest};
    // An empty message is contained in any output. Both the link and the manifest it points to
    // must survive.
    QTest::newRow("unregister: a link to our manifest elsewhere")
        << "--unregister" << QStringList{"file kept.json=" + ours, "link " + kChromiumManifest + "=@/kept.json"} << 0
        << "" << QStringList{"manifest kept.json", "link " + kChromiumManifest};
    // A linked folder is refused on --unregister too, and the manifest behind it is kept.
    QTest::newRow("unregister: the manifests' folder is a link")
        << "--unregister"
        << QStringList{"file elsewhere/org.zorvane.host.json=" + ours, "link .mozilla/native-messaging-hosts=@/elsewhere"}
        << 1 << "@/.mozilla/native-messaging-hosts is a symbolic link"
        << QStringList{"manifest elsewhere/org.zorvane.host.json"};
}

// Nothing is written or removed through a symbolic link under HOME: a link at
// a manifest's name is replaced itself on --register and left alone on
// --unregister, and a link in place of a folder is refused with a message.
void TstHostRegistration::linksAreNotFollowed()
{
    QFETCH(QString, argument);
    QFETCH(QStringList, before);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QStringList, after);
    HostFixture host;
    QVERIFY(host.isValid());
    // Must precede layOut, so that "ours" names this fixture's program and the "manifest" checks
    // in after match it.
    before.replaceInStrings(QStringLiteral("PROGRAM"), host.program());
    QVERIFY(layOut(host.home(), before));
    QByteArray output;
    QByteArray errors;
    QCOMPARE(run(host, argument, &output, &errors), exitCode);
    // '@' in the message is replaced only now, once the home path is known.
    message.replace(u'@', host.home());
    // Success is reported on stdout and refusal on stderr; on failure, both streams are shown.
    QVERIFY2(QString::fromUtf8(exitCode == 0 ? output : errors).contains(message), (output + errors).constData());
    const QStringList wrong = mismatches(host.home(), after, host.program());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

void TstHostRegistration::homeMustBeAFolder_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("home"); // @ is a fresh folder; "unset": no HOME at all
    QTest::addColumn<QString>("message");
    // Each argument gets the same five rows, whose names are prefixed with the argument.
    for (const QString argument : {QStringLiteral("--register"), QStringLiteral("--unregister")}) {
        const QByteArray name = argument.toLatin1();
        QTest::newRow(name + ": HOME unset") << argument << "unset" << "HOME is not set";
        QTest::newRow(name + ": HOME empty") << argument << "" << "HOME is not set";
        QTest::newRow(name + ": HOME relative") << argument << "home" << "HOME (home) is not an absolute path";
        // @/gone is never created, so the message carries the system's error text.
        QTest::newRow(name + ": HOME missing") << argument << "@/gone" << "HOME (@/gone): No such file or directory";
        // @/file is the file that the test creates in the scratch folder.
        QTest::newRow(name + ": HOME a file") << argument << "@/file" << "HOME (@/file) is not a folder";
    }
}

// Without a HOME that is an existing folder by an absolute path, the program
// refuses, and writes nothing anywhere (not under / nor the working folder).
void TstHostRegistration::homeMustBeAFolder()
{
    QFETCH(QString, argument);
    QFETCH(QString, home);
    QFETCH(QString, message);
    HostFixture host;
    QVERIFY(host.isValid());
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    QFile file(scratch.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QProcessEnvironment env = host.environment();
    if (home == u"unset")
        env.remove(QStringLiteral("HOME"));
    else
        env.insert(QStringLiteral("HOME"), QString(home).replace(u'@', scratch.path()));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(scratch.path()); // a relative HOME would land here
    process.start(host.program(), {argument});
    QVERIFY(process.waitForFinished(30000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(errors.contains(message.replace(u'@', scratch.path())), qPrintable(errors));
    QVERIFY(process.readAllStandardOutput().isEmpty());
    // The scratch folder must still hold only "file": nothing may be created under a relative
    // HOME, a missing HOME or a file used as HOME.
    QCOMPARE(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("file")});
    // Only root can create a manifest under /, so the check is made only for uid 0.
    if (::getuid() == 0)
        QVERIFY(!QFileInfo::exists(QStringLiteral("/.config/chromium/NativeMessagingHosts/org.zorvane.host.json")));
}

void TstHostRegistration::builtExtensions()
{
    // One source tree: the same scripts in both, each manifest with its
    // browser's own background and the shared entries.
    for (const QString& browser : {QStringLiteral("chromium"), QStringLiteral("firefox")}) {
        const QJsonObject manifest = readJson(kExtensionDir + u'/' + browser + QStringLiteral("/manifest.json"));
        // Both manifests must use manifest version 3 and ask for nativeMessaging.
        QCOMPARE(manifest.value("manifest_version").toInt(), 3);
        QCOMPARE(manifest.value("action").toObject().value("default_title").toString(), QStringLiteral("Zorvane下载Flash"));
        QVERIFY(manifest.value("permissions").toArray().contains(QStringLiteral("nativeMessaging")));
        for (const QString& script : {QStringLiteral("background.js"), QStringLiteral("recorder.js")}) {
            QFile built(kExtensionDir + u'/' + browser + u'/' + script);
            // The source tree comes from an environment variable at run time, unlike the built
            // folder, which comes from a build macro.
            QFile source(qEnvironmentVariable("ZV_SOURCE_DIR") + QStringLiteral("/extension/") + script);
            QVERIFY(built.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
            // The built scripts must be byte-for-byte copies of the shared sources.
            QCOMPARE(built.readAll(), source.readAll());
        }
    }
    const QJsonObject chromium = readJson(kExtensionDir + QStringLiteral("/chromium/manifest.json"));
    QCOMPARE(chromium.value("background").toObject().value("service_worker").toString(), QStringLiteral("background.js"));
    const QJsonObject firefox = readJson(kExtensionDir + QStringLiteral("/firefox/manifest.json"));
    QCOMPARE(firefox.value("background").toObject().value("scripts").toArray(), QJsonArray{"background.js"});
    // Only the Chromium manifest carries a key, which fixes the extension ID that chromiumIdOfKey
    // derives.
    QVERIFY(!firefox.contains("key"));
}

// Creates a main with a non-GUI application object; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp.
QTEST_GUILESS_MAIN(TstHostRegistration)
#include "tst_hostregistration.moc"
