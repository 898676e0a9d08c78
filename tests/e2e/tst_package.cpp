// The Debian package, as a user meets it: scripts/package built
// build/package/zorvane_<version>_<arch>.deb; the test unpacks it into a
// temporary root (dpkg-deb -x), leaves the program folder read-only as an
// installed one is for a user, and runs the road from there with a fresh
// HOME: the first start's class and menu entry, the scan of the demo page,
// a direct download, the favorites and hand-off in the user's data folder,
// the command-line tools; and what the package gives every user's Chromium
// and Firefox: the built extension where each loads it, and the host.
#include "platform/dde/ddeserver.h"
#include "support/testmain.h"
#include "support/e2esupport.h"
#include "host/hostregistration.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

using namespace zv::e2e;

namespace {

QString builtPackage()
{
    const QStringList found =
        QDir(binDir() + QStringLiteral("/../package")).entryList({QStringLiteral("zorvane_*.deb")}, QDir::Files);
    return found.size() == 1 ? QDir(binDir() + QStringLiteral("/../package")).absoluteFilePath(found.first())
                             : QString();
}

QJsonObject jsonFile(const QString& path)
{
    return QJsonDocument::fromJson(fileBytes(path)).object();
}

// path of the installed system inside the unpacked root, its links followed
// as on the installed system: an absolute target is taken from the root too.
QString inRoot(const QString& root, const QString& path)
{
    QString current = path;
    for (int hops = 0; hops < 8; ++hops) {
        std::error_code error;
        const std::filesystem::path target =
            std::filesystem::read_symlink(QFile::encodeName(root + current).toStdString(), error);
        if (error)
            break; // not a link
        const QString name = QFile::decodeName(target.c_str());
        current = name.startsWith(QLatin1Char('/')) ? name : QDir::cleanPath(QFileInfo(current).path() + u'/' + name);
    }
    return root + current;
}

// Every file below dir, relative to it, sorted.
QStringList filesBelow(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(dir).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The ID Chromium gives an extension whose manifest has this "key": the
// first 128 bits of the key's SHA-256, one letter a-p per hex digit.
QString chromiumExtensionId(const QString& key)
{
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromBase64(key.toLatin1()), QCryptographicHash::Sha256).left(16).toHex();
    QString id;
    for (const char digit : hash)
        id += QLatin1Char(char('a' + QByteArray(1, digit).toInt(nullptr, 16)));
    return id;
}

const QString kChromiumExtensionFolder = QStringLiteral("/usr/share/chromium/extensions/zorvane");
const QString kFirefoxExtensionFolder =
    QStringLiteral("/usr/share/mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/zorvane@zorvane.org");
const QString kChromiumHostManifest = QStringLiteral("/etc/chromium/native-messaging-hosts/org.zorvane.host.json");
const QString kFirefoxHostManifest = QStringLiteral("/usr/lib/mozilla/native-messaging-hosts/org.zorvane.host.json");
const QString kChromiumFragment = QStringLiteral("/etc/chromium.d/zorvane");

const QString kProgIdClsid = QStringLiteral("Software\\Classes\\ZorvaneDll.Zorvane\\CLSID");

const QStringList commands = {QStringLiteral("zorvane-capture"), QStringLiteral("zorvane-aria2"),
                              QStringLiteral("regsvr"), QStringLiteral("zorvane-hive")};

} // namespace

class TstPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_deb = builtPackage();
        if (m_deb.isEmpty())
            QSKIP("no package in build/package: scripts/package builds it (scripts/test does, before the tests)");
        QVERIFY(m_tmp.isValid());
        QString output;
        QCOMPARE(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, root()}, &output), 0);
        // The program folder is where the host manifest points.
        const QString host = jsonFile(inRoot(root(), kChromiumHostManifest)).value(QStringLiteral("path")).toString();
        QVERIFY2(host.startsWith(QLatin1String("/usr/")) && host.endsWith(QLatin1String("/zorvane-host")), qPrintable(host));
        m_installed = QFileInfo(host).path();
        // Owned by root and not writable by the user, as installed.
        QVERIFY(QFile::setPermissions(app(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                                 | QFile::ReadOther | QFile::ExeOther));

        // A fresh HOME: the hive and the data folder at their defaults in it.
        QVERIFY(QDir().mkpath(home()));
        qputenv("HOME", QFile::encodeName(home()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DATA_HOME");
        qputenv("LC_ALL", "C.UTF-8");
        QVERIFY2(m_server.start(), qPrintable(m_server.output()));
    }

    void cleanupTestCase()
    {
        if (!m_installed.isEmpty())
            QFile::setPermissions(app(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void holdsTheInstallation_data()
    {
        QTest::addColumn<QString>("path"); // in the program folder, or from the root with "/"
        for (const char* name : {"iexplore", "zorvane", "zorvane.htm", "libzorvanedll.so", "trevic", "zorvane-capture",
                                 "zorvane-capture-live", "zorvane-aria2", "regsvr", "zorvane-hive", "zorvane-host",
                                 "zorvane-host-window", "ruffle/ruffle.js", "ruffle/zvplayer.html", "ruffle/LICENSE_MIT",
                                 "ruffle/LICENSE_APACHE"})
            QTest::newRow(name) << QString::fromLatin1(name);
        for (const char* path : {"/usr/share/applications/zorvane.desktop", "/usr/share/applications/zorvane-browser.desktop",
                                 "/usr/share/icons/hicolor/scalable/apps/zorvane.svg", "/usr/share/doc/zorvane/copyright",
                                 "/usr/share/doc/zorvane/changelog.gz"})
            QTest::newRow(path) << QString::fromLatin1(path);
        for (const QString& path : {kChromiumHostManifest, kFirefoxHostManifest, kChromiumFragment,
                                    kChromiumExtensionFolder + QStringLiteral("/manifest.json"),
                                    kFirefoxExtensionFolder + QStringLiteral("/manifest.json")})
            QTest::newRow(qPrintable(path)) << path;
        for (const QString& command : commands) {
            QTest::newRow(qPrintable(command + QStringLiteral(".1.gz")))
                << QStringLiteral("/usr/share/man/man1/%1.1.gz").arg(command);
            QTest::newRow(qPrintable(QStringLiteral("/usr/bin/") + command)) << QStringLiteral("/usr/bin/") + command;
        }
    }

    void holdsTheInstallation()
    {
        QFETCH(QString, path);
        const QString file = path.startsWith(QLatin1Char('/')) ? inRoot(root(), path) : app() + QLatin1Char('/') + path;
        QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
        if (path.startsWith(QLatin1String("/usr/bin/"))) {
            // A link into the program folder, relative, so it holds wherever the root is.
            const QString target = QFileInfo(root() + path).symLinkTarget();
            QVERIFY2(!target.isEmpty(), qPrintable(path));
            QCOMPARE(QFileInfo(target).canonicalFilePath(),
                     QFileInfo(app() + QLatin1Char('/') + QFileInfo(path).fileName()).canonicalFilePath());
        }
        if (path.endsWith(QLatin1String(".gz")))
            QVERIFY2(fileBytes(file).startsWith("\x1f\x8b"), qPrintable(file));
    }

    // What only an install of one's own has: the uninstall script, and the
    // extension's folders for "Load unpacked" and a temporary add-on.
    void leavesOutWhatIsPerUser_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("uninstall") << QStringLiteral("zorvane-uninstall");
        QTest::newRow("extension") << QStringLiteral("extension");
    }

    void leavesOutWhatIsPerUser()
    {
        QFETCH(QString, name);
        QVERIFY(!QFileInfo::exists(app() + u'/' + name));
    }

    // Each browser's folder holds the extension the build made, file for file.
    void extensionWhereTheBrowserLoadsIt_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("built");
        QTest::newRow("Chromium") << kChromiumExtensionFolder << QStringLiteral("chromium");
        QTest::newRow("Firefox") << kFirefoxExtensionFolder << QStringLiteral("firefox");
    }

    void extensionWhereTheBrowserLoadsIt()
    {
        QFETCH(QString, folder);
        QFETCH(QString, built);
        const QString installed = root() + folder;
        const QString made = binDir() + QStringLiteral("/../extension/") + built;
        const QStringList files = filesBelow(made);
        QVERIFY2(files.contains(QStringLiteral("manifest.json")) && files.contains(QStringLiteral("background.js")),
                 qPrintable(files.join(u' ')));
        QCOMPARE(filesBelow(installed), files);
        for (const QString& file : files)
            QVERIFY2(fileBytes(installed + u'/' + file) == fileBytes(made + u'/' + file), qPrintable(file));
    }

    // The host answers the extension the browsers load from the package: its
    // Chromium ID (from the manifest's key) and its Firefox ID (which must
    // also name its folder) are the ones the host manifests allow.
    void hostManifestsAllowThePackagedExtension()
    {
        const QJsonObject chromium = jsonFile(root() + kChromiumExtensionFolder + QStringLiteral("/manifest.json"));
        const QString key = chromium.value(QStringLiteral("key")).toString();
        QVERIFY(!key.isEmpty());
        QCOMPARE(jsonFile(inRoot(root(), kChromiumHostManifest)).value(QStringLiteral("allowed_origins")).toArray(),
                 QJsonArray{QStringLiteral("chrome-extension://%1/").arg(chromiumExtensionId(key))});

        const QString firefoxId = jsonFile(root() + kFirefoxExtensionFolder + QStringLiteral("/manifest.json"))
                                      .value(QStringLiteral("browser_specific_settings"))
                                      .toObject()
                                      .value(QStringLiteral("gecko"))
                                      .toObject()
                                      .value(QStringLiteral("id"))
                                      .toString();
        QCOMPARE(firefoxId, QFileInfo(kFirefoxExtensionFolder).fileName());
        QCOMPARE(jsonFile(root() + kFirefoxHostManifest).value(QStringLiteral("allowed_extensions")).toArray(),
                 QJsonArray{firefoxId});
    }

    // `apt remove` keeps a package's configuration files. The package has
    // none: under /etc it holds only links, which go with it.
    void removalLeavesNothingInEtc()
    {
        const QString control = m_tmp.filePath(QStringLiteral("control"));
        QString output;
        QCOMPARE(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), m_deb, control}, &output), 0);
        QVERIFY2(!QFileInfo::exists(control + QStringLiteral("/conffiles")), qPrintable(fileBytes(control + QStringLiteral("/conffiles"))));
        QStringList links;
        QDirIterator it(root() + QStringLiteral("/etc"), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo entry(it.next());
            if (entry.isDir() && !entry.isSymLink())
                continue;
            QVERIFY2(entry.isSymLink(), qPrintable(entry.filePath()));
            const QString path = entry.filePath().mid(root().size());
            QVERIFY2(QFileInfo(inRoot(root(), path)).isFile(), qPrintable(path));
            links << path;
        }
        links.sort();
        QCOMPARE(links, QStringList({kChromiumFragment, kChromiumHostManifest}));
    }

    // Debian's chromium wrapper sources /etc/chromium.d/* in order, and its
    // "extensions" file joins the extension folders as `ls -dm` prints them;
    // the wrapper then splits its flags at spaces. The package's file, read
    // after "extensions", leaves one flag with every folder.
    void chromiumWrapperGetsEveryFolder_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("expected");
        const QString ublock = QStringLiteral("/usr/share/chromium/extensions/ublock-origin");
        const QString umatrix = QStringLiteral("/usr/share/chromium/extensions/umatrix");
        const QString zorvane = kChromiumExtensionFolder;
        const QString before = QStringLiteral(" --no-default-browser-check --disable-pings --enable-remote-extensions --load-extension=");
        QTest::newRow("two on one line") << before + umatrix + QStringLiteral(", ") + zorvane
                                         << before + umatrix + u',' + zorvane;
        QTest::newRow("three, ls wrapped once") << before + ublock + QStringLiteral(",") + umatrix + QStringLiteral(", ") + zorvane
                                                << before + ublock + u',' + umatrix + u',' + zorvane;
        QTest::newRow("ours first") << before + zorvane + QStringLiteral(", ") + umatrix << before + zorvane + u',' + umatrix;
        QTest::newRow("two, ls wrapped") << before + ublock + u',' + zorvane << before + ublock + u',' + zorvane;
        QTest::newRow("ours alone") << before + zorvane << before + zorvane;
        QTest::newRow("flags after the list") << before + umatrix + QStringLiteral(", ") + zorvane + QStringLiteral(" --disable-dev-shm-usage")
                                              << before + umatrix + u',' + zorvane + QStringLiteral(" --disable-dev-shm-usage");
    }

    void chromiumWrapperGetsEveryFolder()
    {
        QFETCH(QString, flags);
        QFETCH(QString, expected);
        QVERIFY2(QFileInfo(kChromiumFragment).fileName() > QStringLiteral("extensions"), "must come after Debian's file");
        QString output;
        QCOMPARE(runToEnd(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("CHROMIUM_FLAGS=$1; . \"$2\"; printf %s \"$CHROMIUM_FLAGS\""),
                           QStringLiteral("sh"), flags, inRoot(root(), kChromiumFragment)},
                          &output),
                 0);
        QCOMPARE(output, expected);
    }

    void desktopEntriesStartTheInstalledPrograms_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("exec");
        QTest::newRow("setup program") << QStringLiteral("zorvane.desktop") << QStringLiteral("zorvane");
        QTest::newRow("browser") << QStringLiteral("zorvane-browser.desktop") << QStringLiteral("iexplore %U");
    }

    void desktopEntriesStartTheInstalledPrograms()
    {
        QFETCH(QString, entry);
        QFETCH(QString, exec);
        const QString text = QString::fromUtf8(fileBytes(root() + QStringLiteral("/usr/share/applications/") + entry));
        QVERIFY2(text.contains(QStringLiteral("\nExec=%1/%2\n").arg(m_installed, exec)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("\nIcon=zorvane\n")), qPrintable(text));
    }

    // The system-wide manifests say what the host writes for a user.
    void hostManifestsForEveryUser_data()
    {
        QTest::addColumn<QString>("manifest");
        QTest::newRow("Chromium") << kChromiumHostManifest;
        QTest::newRow("Firefox") << kFirefoxHostManifest;
    }

    void hostManifestsForEveryUser()
    {
        QFETCH(QString, manifest);
        const QJsonObject written = jsonFile(inRoot(root(), manifest));
        const QJsonObject expected =
            QJsonDocument::fromJson(zv::hostManifest(manifest, m_installed + QStringLiteral("/zorvane-host"))).object();
        QCOMPARE(written, expected);
    }

    void dependsOnWhatTheProgramsRun()
    {
        QString depends;
        QCOMPARE(runToEnd(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), m_deb, QStringLiteral("Depends")}, &depends), 0);
        for (const char* package : {"aria2", "fonts-wqy-microhei", "libqt6webenginecore6-bin", "libqt6core6", "libgumbo"})
            QVERIFY2(depends.contains(QLatin1String(package)), qPrintable(depends));
        QVERIFY2(QFileInfo(m_deb).fileName().contains(QRegularExpression(QStringLiteral("^zorvane_[0-9.]+_[a-z0-9]+\\.deb$"))),
                 qPrintable(m_deb));
    }

    // The browser's first start gives the user the way in; then the road
    // (zv-demo-drive is the browser and the person, with the package's
    // library): the capture window scans the page and saves two movies; the
    // favorite lands in the user's data folder, nothing beside the read-only
    // programs.
    void roadFromTheBrowser()
    {
        const QStringList installedFiles = QDir(app()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        zv::RegistryHive hive;
        QVERIFY(!hive.readString(menuKey, QString()));
        QProcess browser;
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        browser.start(app() + QStringLiteral("/iexplore"), {QStringLiteral("about:blank")});
        QVERIFY(browser.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(hive.readString(menuKey, QString()) && hive.readString(kProgIdClsid, QString()), 60000);
        browser.kill();
        browser.waitForFinished(10000);

        const QString target = m_tmp.filePath(QStringLiteral("saved"));
        const DriveRun run = runDrive(m_server.url(), app(),
                                      {QStringLiteral("--target"), target, QStringLiteral("--handoff"), QStringLiteral("none")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QVERIFY2(run.output.contains(QStringLiteral("zv-demo-drive: 8 movies listed")), qPrintable(run.output));
        QCOMPARE(movieFiles(target).size(), 2);
        for (const QString& name : movieFiles(target)) {
            const QByteArray bytes = fileBytes(QDir(target).filePath(name));
            QVERIFY2(bytes.startsWith("FWS") || bytes.startsWith("CWS"), qPrintable(name));
        }

        // Registered and entered by the first start, from the package's folder.
        QCOMPARE(hive.readString(menuKey, QString()), app() + QStringLiteral("/zorvane.htm"));
        QString library;
        QCOMPARE(runToEnd(root() + QStringLiteral("/usr/bin/zorvane-hive"),
                          {QStringLiteral("get"), QStringLiteral("Software\\Classes\\CLSID\\%1\\InprocServer32")
                                                      .arg(hive.readString(kProgIdClsid, QString())
                                                               .value_or(QStringLiteral("none")))},
                          &library),
                 0);
        QCOMPARE(library.trimmed(), app() + QStringLiteral("/libzorvanedll.so"));

        const QString store = QString::fromUtf8(fileBytes(home() + QStringLiteral("/.local/share/zorvane/Path.txt")));
        QVERIFY2(store.contains(QStringLiteral("\"演示收藏\"")) && store.contains(target), qPrintable(store));
        QCOMPARE(QDir(app()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), installedFiles);
    }

    // The packaged bridge reads the hand-off file from the user's data folder.
    void bridgeFindsTheHandoffInTheDataFolder()
    {
        zv::RegistryHive hive;
        zv::RegistrySettings settings(hive);
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool"),
                                     QStringLiteral("0")));
        const QString data = home() + QStringLiteral("/.local/share/zorvane");
        QVERIFY(QDir().mkpath(data));
        QFile handoff(data + QStringLiteral("/tmptool.txt"));
        QVERIFY(handoff.open(QIODevice::WriteOnly));
        handoff.write("\"http://127.0.0.1/a.swf,/saved/a.swf\"\r\n");
        handoff.close();
        QStringList received;
        zv::DdeServer netants(QStringLiteral("NETANTS"), {QStringLiteral("WWW_OPENURL")});
        netants.setHandler([&received](const QString&, const QString& item) -> std::optional<QString> {
            received << item;
            return QString();
        });
        QVERIFY(netants.start());
        QProcess trevic;
        trevic.start(app() + QStringLiteral("/trevic"), {});
        QVERIFY(trevic.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(trevic.state() == QProcess::NotRunning, 30000);
        QCOMPARE(received, QStringList{QStringLiteral("http://127.0.0.1/a.swf,/saved/a.swf")});
        QVERIFY(!handoff.exists());
    }

    // The command line from /usr/bin: the same rows as the build's own
    // program, and a direct download of every movie of the page.
    void commandLineCapture()
    {
        QString listed;
        QCOMPARE(runToEnd(root() + QStringLiteral("/usr/bin/zorvane-capture"), {QStringLiteral("list"), m_server.url()}, &listed), 0);
        QString expected;
        QCOMPARE(runToEnd(binDir() + QStringLiteral("/zorvane-capture"), {QStringLiteral("list"), m_server.url()}, &expected), 0);
        const QStringList rows = listed.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(rows.size() >= 2, qPrintable(listed));
        // The same addresses in the same order (the names carry the time of the run).
        const auto addresses = [](const QStringList& lines) {
            QStringList result;
            for (const QString& line : lines)
                result << line.section(QLatin1Char('\t'), 1);
            return result;
        };
        QCOMPARE(addresses(rows), addresses(expected.split(QLatin1Char('\n'), Qt::SkipEmptyParts)));
        for (const QString& row : rows)
            QVERIFY2(row.startsWith(QLatin1String("Flash_")) && row.section(QLatin1Char('\t'), 1).startsWith(QLatin1String("http://127.0.0.1:")),
                     qPrintable(row));

        const QString dir = m_tmp.filePath(QStringLiteral("cli"));
        QVERIFY(QDir().mkpath(dir));
        QString output;
        QCOMPARE(runToEnd(root() + QStringLiteral("/usr/bin/zorvane-capture"), {QStringLiteral("download"), m_server.url(), dir},
                          &output, 60000),
                 0);
        // The names carry the time of the run: the files are matched by content.
        QList<QByteArray> saved;
        for (const QString& name : movieFiles(dir))
            saved << fileBytes(QDir(dir).filePath(name));
        QCOMPARE(saved.size(), rows.size());
        for (const QString& row : rows) {
            const QByteArray served = siteBytes(row.section(QLatin1Char('\t'), 1));
            QVERIFY2(!served.isEmpty() && saved.removeOne(served), qPrintable(row));
        }
    }

    void regsvrFromThePath()
    {
        const QString library = app() + QStringLiteral("/libzorvanedll.so");
        QString output;
        QCOMPARE(runToEnd(root() + QStringLiteral("/usr/bin/regsvr"), {QStringLiteral("-u"), library}, &output), 0);
        zv::RegistryHive hive;
        QVERIFY(!hive.readString(kProgIdClsid, QString()));
        QCOMPARE(runToEnd(root() + QStringLiteral("/usr/bin/regsvr"), {library}, &output), 0);
        QVERIFY(hive.readString(kProgIdClsid, QString()));
    }

private:
    QString root() const { return m_tmp.filePath(QStringLiteral("root")); }
    QString home() const { return m_tmp.filePath(QStringLiteral("home")); }
    // The program folder inside the unpacked root.
    QString app() const { return root() + m_installed; }

    QTemporaryDir m_tmp;
    QString m_deb;
    QString m_installed; // e.g. /usr/lib/zorvane
    DemoServer m_server;
};

ZV_TEST_MAIN_PRIVATE_BUS(TstPackage)
#include "tst_package.moc"
