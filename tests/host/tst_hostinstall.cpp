// A per-user install (a prefix inside HOME) puts both extensions where a user
// loads them from and registers the host for that user's browsers;
// zorvane-uninstall unregisters it. A prefix outside HOME registers nothing.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs program with HOME and XDG_CONFIG_HOME pointed into the given folder, so the install's
// per-user paths land there and not in the real home. DESTDIR is removed so files go under the
// prefix itself. Stdout and stderr are merged into output, which is set only once the process
// finishes. Returns -1 if it runs past 180 s or crashes, otherwise its exit code.
int runIn(const QString& home, const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.remove(QStringLiteral("DESTDIR"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(180000))
        return -1;
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Runs the build's cmake_install.cmake script in cmake's script mode with the given install
// prefix. The cmake command and build folder are string literals supplied at compile time.
int install(const QString& home, const QString& prefix, QString* output)
{
    return runIn(home, QStringLiteral(ZV_CMAKE_COMMAND),
                 {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix, QStringLiteral("-P"),
                  QStringLiteral(ZV_BUILD_DIR "/cmake_install.cmake")},
                 output);
}

// Searches the prefix recursively for a file named zorvane-host and returns the absolute folder of
// the first one the iterator yields, or an empty string when there is none.
QString installFolder(const QString& prefix)
{
    QDirIterator found(prefix, {QStringLiteral("zorvane-host")}, QDir::Files, QDirIterator::Subdirectories);
    return found.hasNext() ? QFileInfo(found.next()).absolutePath() : QString();
}

// Manifest paths relative to HOME, one each for Chromium, Google Chrome and Firefox; both tests
// check all three.
const QStringList kManifests{QStringLiteral("/.config/chromium/NativeMessagingHosts/org.zorvane.host.json"),
                             QStringLiteral("/.config/google-chrome/NativeMessagingHosts/org.zorvane.host.json"),
                             QStringLiteral("/.mozilla/native-messaging-hosts/org.zorvane.host.json")};

} // namespace

class TstHostInstall : public QObject {
    Q_OBJECT
private slots:
    void perUserInstallRegistersAndUninstallUnregisters();
    void prefixOutsideHomeRegistersNothing();
};

void TstHostInstall::perUserInstallRegistersAndUninstallUnregisters()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QString output;
    // The prefix lies inside HOME, the per-user case; installing must exit with code 0.
    QCOMPARE(install(home, home + QStringLiteral("/.local"), &output), 0);
    const QString app = installFolder(home + QStringLiteral("/.local"));
    // On failure the install's output is printed, since it is the only trace of what cmake did.
    QVERIFY2(!app.isEmpty(), qPrintable(output));
    // Every file a user needs must be installed next to the host: the window program and both
    // extensions.
    for (const char* file : {"zorvane-host-window", "extension/chromium/manifest.json", "extension/chromium/background.js",
                             "extension/chromium/recorder.js", "extension/firefox/manifest.json",
                             "extension/firefox/background.js", "extension/firefox/recorder.js"})
        QVERIFY2(QFileInfo::exists(app + u'/' + QLatin1String(file)), file);
    for (const QString& manifest : kManifests) {
        QFile file(home + manifest);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(manifest + u'\n' + output));
        // Each manifest's "path" must name the installed host by its absolute path.
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("path").toString(),
                 app + QStringLiteral("/zorvane-host"));
    }

    // Run with the same HOME so the uninstaller sees the same manifests the install wrote.
    QCOMPARE(runIn(home, app + QStringLiteral("/zorvane-uninstall"), {}, &output), 0);
    for (const QString& manifest : kManifests)
        QVERIFY2(!QFileInfo::exists(home + manifest), qPrintable(manifest + u'\n' + output));
    // The install folder itself must be removed as well, not only the registrations.
    QVERIFY(!QFileInfo::exists(app));
}

void TstHostInstall::prefixOutsideHomeRegistersNothing()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString home = tmp.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home));
    QString output;
    // The prefix is a sibling of home inside the temporary folder, so it lies outside HOME.
    QCOMPARE(install(home, tmp.filePath(QStringLiteral("opt")), &output), 0);
    // The install still succeeds and places the host; only the registration is left out.
    QVERIFY2(!installFolder(tmp.filePath(QStringLiteral("opt"))).isEmpty(), qPrintable(output));
    for (const QString& manifest : kManifests)
        QVERIFY2(!QFileInfo::exists(home + manifest), qPrintable(manifest));
}

QTEST_GUILESS_MAIN(TstHostInstall)
#include "tst_hostinstall.moc"
