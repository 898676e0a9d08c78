// The extension end to end in Debian's chromium, headless: the unpacked
// extension loaded, the host registered in a private HOME, pages served from
// 127.0.0.1. zorvaneCapture(tabId) is called in the extension's service worker
// over the DevTools protocol (chromiumcapture.mjs, on puppeteer-core); the
// host's capture log must list what `zorvane-capture list --live` lists for
// the same page.
#include "support/guardedmovie.h"
#include "support/hostfixture.h"
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <httplib.h>

using namespace zv;
using namespace zv::test;

// Declared before the pages: moc does not read past their raw strings.
class TstHostChromium : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void captureListsWhatTheLiveScanLists();
    void originalMarkupUnderTheFlashEmulator();
    void aPageThatRewritesStringAndLocationStaysItself();
    void aFrameIsCapturedAtItsOwnAddress();
    void withoutTheHostTheCallFails_data();
    void withoutTheHostTheCallFails();
    void aPageOverTheHostsLimitFails();
    void aHostThatEndsWithoutAnswerFails();
    void aCookieGuardedMovieDownloadsOnlyWithTheCookie_data();
    void aCookieGuardedMovieDownloadsOnlyWithTheCookie();

private:
    // Runs the driver on the pages; its result entries, one per page.
    // A page is its address, or {url, frame} for the capture of a frame.
    QJsonArray runDriver(const HostFixture& host, const QJsonArray& pages, const QJsonObject& extra = {});
    QJsonArray runChromium(const HostFixture& host, const QStringList& pages, const QJsonObject& extra = {})
    {
        return runDriver(host, QJsonArray::fromStringList(pages), extra);
    }
    bool registerHost(const HostFixture& host);
    // Copies the built extension to folder, asking for the native host
    // hostName in place of Zorvane's.
    static bool copyExtensionAskingFor(const QString& hostName, const QString& folder);

    TestHttpServer m_server;
    QString m_sourceDir;
    // The movie of the cookie pages: served for the page's Referer and the
    // session cookie the page sets.
    const QByteArray m_sessionValue = uniqueCookieValue();
    GuardedMovie m_guarded{"zvsess=" + m_sessionValue, makeSwf(SwfOptions{})};
};

namespace {

struct TestPage {
    const char* path;
    const char* title;
    int rows;
    const char* html;
};

// Pages with their titles and the number of rows the list must show.
const TestPage kPages[] = {
    {"/markup.html", "Movies in markup", 5, R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Movies in markup</title></head><body>
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width="200" height="100">
  <param name="movie" value="movies/intro.swf?id=7&amp;lang=en">
  <embed src="movies/intro.swf?id=7&amp;lang=en" type="application/x-shockwave-flash">
</object>
<p><embed src="/top/banner.swf" type="application/x-shockwave-flash"></p>
<object data="x.swf" type="application/x-shockwave-flash"><param name="movie" value="clips/clip.swf"></object>
<object data="picture.png" type="image/png"></object>
<embed src="sound.mp3">
<embed src="http://other.test/far.swf">
</body></html>)"},
    {"/script.html", "Movies from script", 4, R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Movies from script</title></head><body>
<div id="box"></div>
<script>
document.write('<embed src="written.swf" type="application/x-shockwave-flash">');
var e = document.createElement('embed');
e.setAttribute('src', 'created.swf?a=1&b=2');
document.getElementById('box').appendChild(e);
</script>
<embed src="static.swf">
<div id="later"></div>
<script>
document.addEventListener('DOMContentLoaded', function () {
  document.getElementById('later').innerHTML =
    '<object type="application/x-shockwave-flash"><param name="movie" value="inner/late.swf"></object>';
});
</script>
</body></html>)"},
    {"/chinese.html", "中文标题：闪客动画", 2, R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>中文标题：闪客动画</title></head><body>
<embed src="动画片/小熊.swf" type="application/x-shockwave-flash">
<object><param name="movie" value="电影.swf"></object>
</body></html>)"},
    {"/base.html", "Base address", 1, R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><base href="/cdn/swf/"><title>Base address</title></head><body>
<embed src="based.swf">
</body></html>)"},
    {"/none.html", "Nothing", 0, R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Nothing</title></head><body><p>No movies here.</p>
<object data="picture.png" type="image/png"></object></body></html>)"},
};

// The page Flash emulator replaces its movies on (Ruffle's polyfill, as the
// Ruffle extension does it).
const char kRufflePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Ruffle plays</title>
<script>window.RufflePlayer = { config: { publicPath: '/ruffle/', autoplay: 'on', splashScreen: false,
  unmuteOverlay: 'hidden', warnOnUnsupportedContent: false, logLevel: 'error' } };</script>
<script src="/ruffle/ruffle.js"></script></head><body>
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000" width="100" height="100">
  <param name="movie" value="played.swf?q=1&amp;r=2">
  <embed src="played.swf?q=1&amp;r=2" type="application/x-shockwave-flash" width="100" height="100">
</object>
<embed src="alone.swf" type="application/x-shockwave-flash" width="100" height="100">
</body></html>)";

// A page whose script passes itself off as a file: page to anything that
// asks in its own world: String gives a file: address, and so do
// Document.prototype.URL and Location.prototype.toString. Taken for a
// file: page, its movies would resolve to files beside that address, and a
// file: movie would be read as any other. %1 is the folder the lie names.
const char kHostilePage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Hostile</title>
<script>
(function () {
  var fake = 'file://%1/page.html';
  var original = String;
  window.String = function (value) { return arguments.length ? fake : ''; };
  try { Object.defineProperty(Document.prototype, 'URL', { get: function () { return fake; } }); } catch (e) {}
  try { Object.defineProperty(Location.prototype, 'toString', { value: function () { return fake; } }); } catch (e) {}
  window.__lied = original(String(document.location.href)) === fake;
})();
</script></head><body>
<embed src="secret.swf" type="application/x-shockwave-flash">
<embed src="file://%1/secret.swf" type="application/x-shockwave-flash">
</body></html>)";

// A page with a frame: the top has one movie, the frame (the markup page)
// its own.
const char kFramedPage[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Frames</title></head><body>
<embed src="top.swf" type="application/x-shockwave-flash">
<iframe src="/frames/markup.html" width="400" height="300"></iframe>
</body></html>)";

struct Row {
    int sequence = 0;
    QString address;
};

const QRegularExpression kName(QStringLiteral("^Flash_\\d{6}_\\d{1,6}_(\\d+)\\.swf$"));

QList<Row> rowsOfLog(const QJsonObject& capture)
{
    QList<Row> rows;
    for (const QJsonValue& value : capture.value("rows").toArray()) {
        const QRegularExpressionMatch match = kName.match(value.toObject().value("name").toString());
        rows.append({match.hasMatch() ? match.captured(1).toInt() : -1, value.toObject().value("address").toString()});
    }
    return rows;
}

// `zorvane-capture list --live PAGE`, in rows.
QList<Row> rowsOfCaptureList(const QString& page, QString* error)
{
    QProcess capture;
    capture.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-capture"),
                  {QStringLiteral("list"), QStringLiteral("--live"), page});
    if (!capture.waitForFinished(90000) || capture.exitCode() != 0) {
        *error = QString::fromUtf8(capture.readAllStandardError());
        return {};
    }
    QList<Row> rows;
    for (const QString& line : QString::fromUtf8(capture.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        const QRegularExpressionMatch match = kName.match(fields.value(0));
        rows.append({match.hasMatch() ? match.captured(1).toInt() : -1, fields.value(1)});
    }
    return rows;
}

QString describe(const QList<Row>& rows)
{
    QStringList lines;
    for (const Row& row : rows)
        lines << QStringLiteral("%1 %2").arg(row.sequence).arg(row.address);
    return lines.join(u'\n');
}

} // namespace


void TstHostChromium::initTestCase()
{
    m_sourceDir = qEnvironmentVariable("ZV_SOURCE_DIR");
    QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/chromium")), "chromium is missing: run scripts/install-deps");
    QVERIFY2(QDir(m_sourceDir + QStringLiteral("/third_party/browser-tools/node_modules/puppeteer-core")).exists(),
             "puppeteer-core is missing: run scripts/install-deps");

    for (const TestPage& page : kPages) {
        const std::string html = page.html;
        m_server.server().Get(page.path, [html](const httplib::Request&, httplib::Response& res) {
            res.set_content(html, "text/html; charset=utf-8");
        });
    }
    m_server.server().Get("/ruffle.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kRufflePage, "text/html; charset=utf-8");
    });
    m_server.server().Get("/framed.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kFramedPage, "text/html; charset=utf-8");
    });
    m_server.server().Get("/frames/markup.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kPages[0].html, "text/html; charset=utf-8");
    });
    m_server.server().Get("/big.html", [](const httplib::Request&, httplib::Response& res) {
        // Over a megabyte of movie markup: more than the host takes.
        const std::string padding(1100 * 1024, 'a');
        res.set_content("<!DOCTYPE html><title>Big</title><embed src=\"big.swf?" + padding + "\">",
                        "text/html; charset=utf-8");
    });
    // The same page, with the session cookie set by its answer or without.
    const std::string guardedPage = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Members</title></head>"
                                    "<body><embed src=\"/guarded/movie.swf\" type=\"application/x-shockwave-flash\">"
                                    "</body></html>";
    const std::string session = "zvsess=" + m_sessionValue.toStdString() + "; Path=/guarded; HttpOnly";
    m_server.server().Get("/members/page.html", [guardedPage, session](const httplib::Request& request,
                                                                       httplib::Response& res) {
        if (request.has_param("login"))
            res.set_header("Set-Cookie", session);
        res.set_content(guardedPage, "text/html; charset=utf-8");
    });
    m_guarded.serve(m_server.server(), "/guarded/movie.swf");
    const QByteArray swf = makeSwf(SwfOptions{});
    m_server.server().Get(R"(/.*\.swf)", [swf](const httplib::Request&, httplib::Response& res) {
        res.set_content(swf.toStdString(), "application/x-shockwave-flash");
    });
    QVERIFY(m_server.server().set_mount_point("/ruffle", ZV_RUFFLE_DIR));
    m_server.server().set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    QVERIFY(m_server.start());
}

bool TstHostChromium::registerHost(const HostFixture& host)
{
    QProcess process;
    process.setProcessEnvironment(host.environment());
    process.start(host.program(), {QStringLiteral("--register")});
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

bool TstHostChromium::copyExtensionAskingFor(const QString& hostName, const QString& folder)
{
    const QDir built(QStringLiteral(ZV_EXTENSION_DIR "/chromium"));
    if (!QDir().mkpath(folder))
        return false;
    bool renamed = false;
    for (const QString& name : built.entryList(QDir::Files)) {
        QFile source(built.filePath(name));
        if (!source.open(QIODevice::ReadOnly))
            return false;
        QByteArray bytes = source.readAll();
        if (name == QLatin1String("background.js")) {
            const QByteArray line = "const HOST_NAME = 'org.zorvane.host';";
            renamed = bytes.contains(line);
            bytes.replace(line, "const HOST_NAME = '" + hostName.toLatin1() + "';");
        }
        QFile copy(QDir(folder).filePath(name));
        if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
            return false;
    }
    return renamed;
}

QJsonArray TstHostChromium::runDriver(const HostFixture& host, const QJsonArray& pages, const QJsonObject& extra)
{
    QJsonObject config{
        {"modules", m_sourceDir + QStringLiteral("/third_party/browser-tools/node_modules")},
        {"chromium", QStringLiteral("/usr/bin/chromium")},
        {"extension", QStringLiteral(ZV_EXTENSION_DIR "/chromium")},
        // Chromium reads the user's host manifests from its profile folder.
        {"userDataDir", host.home() + QStringLiteral("/.config/chromium")},
        {"extensionId", QStringLiteral("hpklbgbhlfojkhlebccaliijkabddhej")},
        {"pages", pages},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        config.insert(it.key(), it.value());
    QDir().mkpath(host.home() + QStringLiteral("/.config/chromium"));
    const QString configPath = host.home() + QStringLiteral("/driver.json");
    QFile file(configPath);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(config).toJson());
    file.close();

    QProcess driver;
    driver.setProcessEnvironment(host.environment());
    driver.setProcessChannelMode(QProcess::SeparateChannels);
    driver.start(QStringLiteral("node"), {m_sourceDir + QStringLiteral("/tests/host/chromiumcapture.mjs"), configPath});
    if (!driver.waitForFinished(180000)) {
        driver.kill();
        driver.waitForFinished();
        qWarning("the chromium driver did not finish");
        return {};
    }
    const QByteArray output = driver.readAllStandardOutput();
    const QJsonArray results = QJsonDocument::fromJson(output).array();
    if (results.isEmpty())
        qWarning("driver: %s\n%s", output.constData(), driver.readAllStandardError().right(3000).constData());
    return results;
}

void TstHostChromium::captureListsWhatTheLiveScanLists()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(registerHost(host));
    // Every page from the server, and the first three again as files.
    QStringList pages;
    QList<const TestPage*> expected;
    for (const TestPage& page : kPages) {
        pages << m_server.url(QString::fromLatin1(page.path));
        expected << &page;
    }
    QTemporaryDir files;
    QVERIFY(files.isValid());
    for (int i = 0; i < 3; ++i) {
        QFile file(files.filePath(QStringLiteral("页面%1.html").arg(i)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kPages[i].html);
        file.close();
        pages << QUrl::fromLocalFile(file.fileName()).toString(QUrl::FullyEncoded);
        expected << &kPages[i];
    }
    const QJsonArray results = runChromium(host, pages);
    QCOMPARE(results.size(), pages.size());

    const QList<QJsonObject> log = host.logLines();
    QCOMPARE(log.size(), pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        const TestPage& page = *expected[i];
        const QJsonObject result = results[i].toObject();
        QVERIFY2(result.value("answer").toObject().value("ok").toBool(),
                 qPrintable(pages[i] + QStringLiteral(": ") + result.value("error").toString()));
        QCOMPARE(result.value("answer").toObject().value("rows").toInt(-1), page.rows);

        QCOMPARE(log[i].value("url").toString(), pages[i]);
        QCOMPARE(log[i].value("title").toString(), QString::fromUtf8(page.title));
        const QList<Row> captured = rowsOfLog(log[i]);
        QString error;
        const QList<Row> live = rowsOfCaptureList(pages[i], &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(captured.size(), page.rows);
        QVERIFY2(describe(captured) == describe(live),
                 qPrintable(QStringLiteral("%1\nhost:\n%2\nzorvane-capture --live:\n%3")
                                .arg(pages[i], describe(captured), describe(live))));
    }
    // Addresses are taken as written: the escaped ampersand is read back as one.
    QVERIFY(describe(rowsOfLog(log[0])).contains(QStringLiteral("intro.swf?id=7&lang=en")));
    QVERIFY(describe(rowsOfLog(log[2])).contains(QStringLiteral("/动画片/小熊.swf")));
    QVERIFY(describe(rowsOfLog(log[pages.size() - 1])).contains(QStringLiteral("file:///")));

    // The browser ends its host after the reply; the windows stay open.
    QTRY_VERIFY_WITH_TIMEOUT(host.hostProcesses().isEmpty(), 10000);
    QCOMPARE(host.windowProcesses().size(), pages.size());
}

void TstHostChromium::originalMarkupUnderTheFlashEmulator()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(registerHost(host));
    const QString page = m_server.url(QStringLiteral("/ruffle.html"));
    // Captured once the emulator has replaced both EMBEDs, the one inside
    // the OBJECT too (it leaves an OBJECT with a classid in place).
    const QJsonArray results = runChromium(
        host, {page},
        {{"waitFor", QStringLiteral("document.querySelectorAll('ruffle-embed').length === 2 "
                                    "&& document.querySelectorAll('embed').length === 0")}});
    QCOMPARE(results.size(), 1);
    const QJsonObject result = results[0].toObject();
    QVERIFY2(result.value("answer").toObject().value("ok").toBool(), qPrintable(result.value("error").toString()));
    const QList<QJsonObject> log = host.logLines();
    QCOMPARE(log.size(), 1);
    const QList<Row> captured = rowsOfLog(log[0]);
    QStringList addresses;
    for (const Row& row : captured)
        addresses << row.address;
    QCOMPARE(addresses, QStringList({m_server.url(QStringLiteral("/played.swf?q=1&r=2")),
                                     m_server.url(QStringLiteral("/played.swf?q=1&r=2")),
                                     m_server.url(QStringLiteral("/alone.swf"))}));
    QString error;
    const QList<Row> live = rowsOfCaptureList(page, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(describe(captured), describe(live));
}

void TstHostChromium::aPageThatRewritesStringAndLocationStaysItself()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(registerHost(host));
    // The files the lie points at are real: a capture taken in by it would
    // list them, and a download would copy them.
    QTemporaryDir files;
    QVERIFY(files.isValid());
    QFile secret(files.filePath(QStringLiteral("secret.swf")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(makeSwf(SwfOptions{}));
    secret.close();
    const std::string html = QString::fromUtf8(kHostilePage).arg(files.path()).toStdString();
    m_server.server().Get("/hostile.html", [html](const httplib::Request&, httplib::Response& res) {
        res.set_content(html, "text/html; charset=utf-8");
    });
    const QString page = m_server.url(QStringLiteral("/hostile.html"));
    // The page's own world believes its lie before the capture.
    const QJsonArray results = runChromium(host, QStringList{page}, {{"waitFor", QStringLiteral("window.__lied === true")}});
    QCOMPARE(results.size(), 1);
    const QString error = results[0].toObject().value("error").toString();
    QVERIFY2(error == QStringLiteral("Zorvane failed: the page gives its address as \"file://%1/page.html\", "
                                     "not the \"%2\" the browser shows")
                          .arg(files.path(), page),
             qPrintable(error));
    // Nothing was listed, and no window opened to list or copy anything.
    QVERIFY(host.logLines().isEmpty());
    QVERIFY(host.windowProcesses().isEmpty());
}

void TstHostChromium::aFrameIsCapturedAtItsOwnAddress()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(registerHost(host));
    const QString page = m_server.url(QStringLiteral("/framed.html"));
    const QString frame = m_server.url(QStringLiteral("/frames/markup.html"));
    const QJsonArray results =
        runDriver(host, QJsonArray{page, QJsonObject{{"url", page}, {"frame", "/frames/markup.html"}}});
    QCOMPARE(results.size(), 2);
    for (const QJsonValue& result : results)
        QVERIFY2(result.toObject().value("answer").toObject().value("ok").toBool(),
                 qPrintable(result.toObject().value("error").toString()));
    const QList<QJsonObject> log = host.logLines();
    QCOMPARE(log.size(), 2);
    // The page alone: its own movie, not the frame's.
    QCOMPARE(log[0].value("url").toString(), page);
    QCOMPARE(describe(rowsOfLog(log[0])), QStringLiteral("1 ") + m_server.url(QStringLiteral("/top.swf")));
    // The frame: its address as the browser has it, its title and movies,
    // resolved against that address.
    QCOMPARE(log[1].value("url").toString(), frame);
    QCOMPARE(log[1].value("title").toString(), QString::fromUtf8(kPages[0].title));
    const QList<Row> captured = rowsOfLog(log[1]);
    QCOMPARE(captured.size(), kPages[0].rows);
    QVERIFY2(describe(captured).contains(m_server.url(QStringLiteral("/frames/movies/intro.swf?id=7&lang=en"))),
             qPrintable(describe(captured)));
}

void TstHostChromium::withoutTheHostTheCallFails_data()
{
    QTest::addColumn<bool>("userManifest");
    QTest::newRow("nothing registered") << false;
    // Chromium reads the user's manifest before the system's and stops at
    // it: one that names another host is no host of ours.
    QTest::newRow("a user manifest for another host") << true;
}

void TstHostChromium::withoutTheHostTheCallFails()
{
    QFETCH(bool, userManifest);
    HostFixture host; // not registered
    QVERIFY(host.isValid());
    // The extension as built, asking for a host of a name no installation
    // registers: what this machine has installed (a package registers the
    // real name for every user of Chromium) cannot answer for it.
    const QString extension = host.home() + QStringLiteral("/extension");
    const QString hostName = QStringLiteral("org.zorvane.test_absent_%1").arg(QCoreApplication::applicationPid());
    QVERIFY(copyExtensionAskingFor(hostName, extension));
    if (userManifest) {
        const QString folder = host.home() + QStringLiteral("/.config/chromium/NativeMessagingHosts");
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QLatin1Char('/') + hostName + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"name": "org.example.other", "description": "not ours", "path": "/bin/false",)"
                   R"( "type": "stdio", "allowed_origins": ["chrome-extension://hpklbgbhlfojkhlebccaliijkabddhej/"]})");
        file.close();
    }
    const QJsonArray results =
        runChromium(host, {m_server.url(QStringLiteral("/markup.html"))}, {{"extension", extension}});
    QCOMPARE(results.size(), 1);
    const QString error = results[0].toObject().value("error").toString();
    QVERIFY2(error.startsWith(QStringLiteral("Zorvane is not installed for this browser")), qPrintable(error));
    QVERIFY(host.logLines().isEmpty());
    QVERIFY(host.windowProcesses().isEmpty());
}

void TstHostChromium::aPageOverTheHostsLimitFails()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(registerHost(host));
    const QJsonArray results = runChromium(host, {m_server.url(QStringLiteral("/big.html"))});
    QCOMPARE(results.size(), 1);
    const QString error = results[0].toObject().value("error").toString();
    QVERIFY2(error.startsWith(QStringLiteral("Zorvane failed: the message is ")), qPrintable(error));
    QVERIFY(error.contains(QStringLiteral("more than the 1048576 bytes")));
    QVERIFY(host.logLines().isEmpty());
    QVERIFY(host.windowProcesses().isEmpty());
}

void TstHostChromium::aHostThatEndsWithoutAnswerFails()
{
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(registerHost(host));
    // A broken install: the manifest names a program that ends at once.
    const QString manifest = host.home() + QStringLiteral("/.config/chromium/NativeMessagingHosts/org.zorvane.host.json");
    QFile file(manifest);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    json.insert("path", QStringLiteral("/bin/true"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(json).toJson());
    file.close();
    const QJsonArray results = runChromium(host, {m_server.url(QStringLiteral("/markup.html"))});
    QCOMPARE(results.size(), 1);
    const QString error = results[0].toObject().value("error").toString();
    QVERIFY2(error.startsWith(QStringLiteral("Zorvane's host failed: ")), qPrintable(error));
    QVERIFY(host.logLines().isEmpty());
}

void TstHostChromium::aCookieGuardedMovieDownloadsOnlyWithTheCookie_data()
{
    QTest::addColumn<bool>("login"); // the page sets the session cookie
    QTest::newRow("the page set its cookie") << true;
    QTest::newRow("no cookie set") << false;
}

// A page that sets a session cookie, captured in a real Chromium: the
// window's direct download of its movie succeeds only with the cookie the
// browser holds, and the cookie reaches no file of ours nor a command line.
void TstHostChromium::aCookieGuardedMovieDownloadsOnlyWithTheCookie()
{
    QFETCH(bool, login);
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(host.useDownloadingWindow());
    QVERIFY(registerHost(host));
    const QString page = m_server.url(login ? QStringLiteral("/members/page.html?login=1")
                                            : QStringLiteral("/members/page.html"));
    m_guarded.setReferer(page);
    const int servedBefore = m_guarded.seen().served;
    const QJsonArray results = runChromium(host, {page});
    QCOMPARE(results.size(), 1);
    QVERIFY2(results[0].toObject().value("answer").toObject().value("ok").toBool(),
             qPrintable(results[0].toObject().value("error").toString()));

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(host.twinResult()), 60000);
    QFile result(host.twinResult());
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QString boxes = QString::fromUtf8(result.readAll());
    const QStringList saved = QDir(host.moviesFolder()).entryList(QDir::Files);
    if (login) {
        QCOMPARE(boxes, QStringLiteral("下载完毕"));
        QCOMPARE(saved.size(), 1);
        QFile movie(QDir(host.moviesFolder()).filePath(saved.first()));
        QVERIFY(movie.open(QIODevice::ReadOnly));
        QCOMPARE(movie.readAll(), m_guarded.body());
        QCOMPARE(m_guarded.seen().served, servedBefore + 1);
    } else {
        QVERIFY2(boxes.contains(QStringLiteral("下载不成功！")), qPrintable(boxes));
        QCOMPARE(saved, QStringList());
        QCOMPARE(m_guarded.seen().served, servedBefore);
    }

    // Outside the browser's own profile, no file holds the cookie's value;
    // neither do the window's command line and environment.
    const QString profile = QDir(host.home() + QStringLiteral("/.config/chromium")).canonicalPath();
    QDirIterator it(host.folder(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).canonicalFilePath().startsWith(profile + u'/'))
            continue;
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains(m_sessionValue), qPrintable(path));
    }
    for (const qint64 pid : host.windowProcesses()) {
        for (const char* what : {"cmdline", "environ"}) {
            QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(what)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains(m_sessionValue));
        }
    }
}

QTEST_GUILESS_MAIN(TstHostChromium)
#include "tst_hostchromium.moc"
