// The Firefox build of the extension in Debian's firefox-esr, headless: it
// installs over WebDriver BiDi (firefoxload.mjs, on puppeteer-core) and its
// recorder runs in the page's own world before the page's scripts, so the
// original markup of each movie the Flash emulator replaced is kept.
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <httplib.h>

using namespace zv;
using namespace zv::test;

// Declared before the page: moc does not read past its raw string.
class TstExtensionFirefox : public QObject {
    Q_OBJECT
private slots:
    void loadsAndKeepsTheOriginalsOfReplacedMovies();
};

namespace {

// The page the Ruffle polyfill rewrites, with its scripts served from /ruffle/. It holds two
// movies: an EMBED inside an OBJECT that has a classid, and an EMBED on its own. The ampersands
// are escaped as they would be in real markup, and the originals the recorder keeps must still
// show them as &amp;.
const char kRufflePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Ruffle plays</title>
<script>window.RufflePlayer = { config: { publicPath: '/ruffle/', splashScreen: false, logLevel: 'error' } };</script>
<script src="/ruffle/ruffle.js"></script></head><body>
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width="100" height="100">
  <param name="movie" value="played.swf?q=1&amp;r=2">
  <embed src="played.swf?q=1&amp;r=2" type="application/x-shockwave-flash" width="100" height="100">
</object>
<embed src="alone.swf" type="application/x-shockwave-flash" width="100" height="100">
</body></html>)";

} // namespace

void TstExtensionFirefox::loadsAndKeepsTheOriginalsOfReplacedMovies()
{
    // The source folder locates both the node modules and the driver script firefoxload.mjs.
    const QString sourceDir = qEnvironmentVariable("ZV_SOURCE_DIR");
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/firefox-esr")), "firefox-esr is missing: run scripts/install-deps");
    TestHttpServer server;
    server.server().Get("/ruffle.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kRufflePage, "text/html; charset=utf-8");
    });
    const QByteArray swf = makeSwf(SwfOptions{});
    // Every path ending in .swf, played.swf and alone.swf alike, gets the same generated movie.
    server.server().Get(R"(/.*\.swf)", [swf](const httplib::Request&, httplib::Response& res) {
        res.set_content(swf.toStdString(), "application/x-shockwave-flash");
    });
    // The Ruffle build is served as files; the wasm mapping gives its WebAssembly module the
    // application/wasm type browsers expect.
    QVERIFY(server.server().set_mount_point("/ruffle", ZV_RUFFLE_DIR));
    server.server().set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    QVERIFY(server.start());

    // The temporary folder becomes the driver's HOME and holds its config, so the run does not
    // touch the user's own home.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QJsonObject config{
        {"modules", sourceDir + QStringLiteral("/third_party/browser-tools/node_modules")},
        {"firefox", QStringLiteral("/usr/bin/firefox-esr")},
        {"extension", QStringLiteral(ZV_EXTENSION_DIR "/firefox")},
        {"page", server.url(QStringLiteral("/ruffle.html"))},
        {"waitFor", QStringLiteral("document.querySelectorAll('ruffle-embed').length === 2")},
    };
    QFile configFile(home.filePath(QStringLiteral("config.json")));
    QVERIFY(configFile.open(QIODevice::WriteOnly));
    configFile.write(QJsonDocument(config).toJson());
    configFile.close();

    QProcess driver;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    driver.setProcessEnvironment(env);
    driver.start(QStringLiteral("node"), {sourceDir + QStringLiteral("/tests/host/firefoxload.mjs"), configFile.fileName()});
    // The wait is capped at three minutes; a driver still running then fails the test.
    QVERIFY(driver.waitForFinished(180000));
    const QByteArray output = driver.readAllStandardOutput();
    // Output that is not a JSON object parses to an empty object, so the failure message then
    // shows stdout and the last 3000 bytes of stderr.
    const QJsonObject result = QJsonDocument::fromJson(output).object();
    QVERIFY2(!result.isEmpty() && !result.contains("error"),
             (output + driver.readAllStandardError().right(3000)).constData());
    QCOMPARE(result.value("id").toString(), QStringLiteral("zorvane@zorvane.org"));
    QCOMPARE(result.value("recorder").toString(), QStringLiteral("object"));
    const QJsonArray originals = result.value("originals").toArray();
    // There are exactly two originals, in page order: first the EMBED from inside the OBJECT, its
    // query still written as q=1&amp;r=2, then alone.swf.
    QCOMPARE(originals.size(), 2);
    QVERIFY2(originals[0].toString().startsWith(QStringLiteral("<embed src=\"played.swf?q=1&amp;r=2\"")),
             qPrintable(originals[0].toString()));
    QVERIFY2(originals[1].toString().startsWith(QStringLiteral("<embed src=\"alone.swf\"")),
             qPrintable(originals[1].toString()));
}

QTEST_GUILESS_MAIN(TstExtensionFirefox)
#include "tst_extensionfirefox.moc"
