// The host as the browser runs it: one framed message on stdin, one framed
// answer on stdout and nothing else there; a page that passes opens a window
// in a detached process, which appends the capture to the log.
#include "support/guardedmovie.h"
#include "support/hostfixture.h"
#include "support/testhttpserver.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QDirIterator>
#include <QtTest>
#include <optional>
#include <httplib.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zv::test;
using zv::test::GuardedMovie;
using zv::test::TestHttpServer;

namespace {

// Compact JSON text of the object, the form in which every test message body is built before
// framing.
QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A message as the extension sends it: the browser's address of the document,
// and what the page says of itself (the same address, unless it lies).
QJsonObject page(const QString& url, const QString& title, const QStringList& movies)
{
    // Both parts carry the same address, so the message passes the host's check that the page's
    // claimed address matches the browser's.
    return {{QStringLiteral("browser"), QJsonObject{{QStringLiteral("url"), url}}},
            {QStringLiteral("page"), QJsonObject{{QStringLiteral("url"), url}, {QStringLiteral("title"), title},
                                                 {QStringLiteral("movies"), QJsonArray::fromStringList(movies)}}}};
}

// Takes the object by value, so the caller's object is left unchanged. An undefined value removes
// the key; any other value, null included, inserts or replaces it.
QJsonObject with(QJsonObject object, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// The message with a member of its "browser" or "page" part set (or removed).
QJsonObject withIn(const QJsonObject& message, const QString& part, const QString& key, const QJsonValue& value)
{
    // Reads the part as an object (a missing or non-object part becomes an empty one), sets the
    // member in it and puts the part back, so a missing part is created.
    return with(message, part, with(message.value(part).toObject(), key, value));
}

QJsonObject withPage(const QJsonObject& message, const QString& key, const QJsonValue& value)
{
    return withIn(message, QStringLiteral("page"), key, value);
}

QJsonObject withBrowser(const QJsonObject& message, const QString& key, const QJsonValue& value)
{
    return withIn(message, QStringLiteral("browser"), key, value);
}

const QString kPage = QStringLiteral("http://127.0.0.1:8080/dir/page.html");
const QStringList kOneMovie{QStringLiteral("<embed src=\"a.swf\">")};

// Numbers the movies from 1, so movie i is m<i>.swf and matches row i of the listed answer.
QStringList manyMovies(int count)
{
    QStringList movies;
    for (int i = 1; i <= count; ++i)
        movies << QStringLiteral("<embed src=\"movies/m%1.swf\" type=\"application/x-shockwave-flash\">").arg(i);
    return movies;
}

// A message of exactly size bytes: an attribute of its movie pads it.
QByteArray messageOfSize(qsizetype size)
{
    // The movie is first built with an empty title attribute and measured. It is then padded with
    // size minus that length of 'x' characters; each is one byte in compact JSON, so the result is
    // exactly size bytes. For size 1048577 the body is one byte over the limit.
    const QString movie = QStringLiteral("<embed src=\"a.swf\" title=\"%1\">");
    const QByteArray empty = json(page(kPage, QStringLiteral("t"), {movie.arg(QString())}));
    return json(page(kPage, QStringLiteral("t"), {movie.arg(QString(size - empty.size(), u'x'))}));
}

// The host's one answer on its standard output: a JSON object framed with
// its length, and nothing after it; nullopt when the output is not that.
std::optional<QJsonObject> answerIn(const QByteArray& output)
{
    // Fewer than four bytes cannot even hold the length.
    if (output.size() < 4)
        return std::nullopt;
    quint32 length = 0;
    // The length is read in the machine's own byte order, as the framing uses.
    memcpy(&length, output.constData(), 4);
    const QJsonDocument document = QJsonDocument::fromJson(output.mid(4));
    // The length must match the rest of the output exactly, so a second message or any trailing
    // byte makes this nullopt.
    if (qsizetype(length) != output.size() - 4 || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A cookie as the extension sends it (cookies.getAll's fields).
QJsonObject cookie(const QString& name, const QString& value, const QString& domain = QStringLiteral("127.0.0.1"),
                   const QString& path = QStringLiteral("/"))
{
    return {{"name", name}, {"value", value}, {"domain", domain}, {"hostOnly", true}, {"path", path},
            {"secure", false}};
}

// Cookies named c0, c1, ... each with a value of valueSize 'v' characters, used to pass the count
// and total-size limits.
QJsonArray cookies(int count, int valueSize)
{
    QJsonArray list;
    for (int i = 0; i < count; ++i)
        list.append(cookie(QStringLiteral("c%1").arg(i), QString(valueSize, u'v')));
    return list;
}

// The files under folder (not following links) whose bytes hold text.
QStringList filesHolding(const QString& folder, const QByteArray& text)
{
    // Hidden and system files are searched too; links are not followed. Files of 64 MiB or more
    // are skipped unread.
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.size() < 64 * 1024 * 1024 && file.open(QIODevice::ReadOnly) && file.readAll().contains(text))
            found << file.fileName();
    }
    return found;
}

QByteArray procFile(qint64 pid, const char* name)
{
    // Reads a file of /proc for the process; empty when it cannot be opened, e.g. after the
    // process has ended.
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstHostProtocol : public QObject {
    Q_OBJECT
private slots:
    void refused_data();
    void refused();
    void listed_data();
    void listed();
    void logThatIsNoRegularFile_data();
    void logThatIsNoRegularFile();
    void windowOutlivesTheHost();
    void windowThatCannotStart();
    void windowEndsBeforeItsList_data();
    void windowEndsBeforeItsList();
    void cookiesGoToTheWindowAlone();
    void siteCookiesStayOnTheirSite_data();
    void siteCookiesStayOnTheirSite();
    void windowProgramChecksTheMessageAgain_data();
    void windowProgramChecksTheMessageAgain();
    void windowProgramStartedByHand();
};

namespace {

// What the window program did when run as the host runs it: the message on
// its stdin, its answer read from descriptor 3 (a pipe) when withAnswerPipe.
struct WindowRun {
    // True only if the program ended within the 60 s wait.
    bool finished = false;
    // Its exit code, or -1 when it crashed or did not run.
    int exitCode = -1;
    // Bytes the program wrote to descriptor 3; empty without the answer pipe.
    QByteArray answer;
    // What the program wrote to stderr.
    QByteArray err;
};

// Runs zorvane-host-window directly, without the host, with the message unframed on its stdin. If
// the pipe cannot be made, the default run (not finished, exit code -1) is returned.
WindowRun runWindowProgram(const HostFixture& host, const QByteArray& message, bool withAnswerPipe)
{
    WindowRun run;
    // O_CLOEXEC keeps both ends from leaking into the child; dup2 below gives it only a copy of
    // the write end, at descriptor 3.
    int answerPipe[2] = {-1, -1};
    if (withAnswerPipe && ::pipe2(answerPipe, O_CLOEXEC) != 0)
        return run;
    QProcess window;
    window.setProcessEnvironment(host.environment());
    // Descriptor 3 is the answer pipe, or nothing at all (whatever the test
    // program may have open there).
    const int writeEnd = answerPipe[1];
    // The modifier runs in the child between fork and exec, so descriptor 3 is set up only there.
    window.setChildProcessModifier([writeEnd] {
        if (writeEnd >= 0)
            ::dup2(writeEnd, 3);
        else
            ::close(3);
    });
    // The window program is expected beside the host program in the same folder.
    window.start(QFileInfo(host.program()).path() + QStringLiteral("/zorvane-host-window"), {});
    // The parent's copy of the write end must be closed, or the read loop below would never see
    // end of file.
    if (withAnswerPipe)
        ::close(answerPipe[1]);
    if (window.waitForStarted()) {
        // The message is written and stdin closed, so the program sees the end of its input.
        window.write(message);
        window.closeWriteChannel();
        run.finished = window.waitForFinished(60000);
    }
    if (withAnswerPipe) {
        // Written before the program ends; the pipe holds it meanwhile.
        char buffer[4096];
        ssize_t n = 0;
        // Reads until end of file, which arrives once the program's copy of the write end is
        // closed.
        while ((n = ::read(answerPipe[0], buffer, sizeof buffer)) > 0)
            run.answer.append(buffer, n);
        ::close(answerPipe[0]);
    }
    run.exitCode = window.exitStatus() == QProcess::NormalExit ? window.exitCode() : -1;
    run.err = window.readAllStandardError();
    return run;
}

} // namespace

// Each row is raw input for the host and the start of the error it must answer with.
void TstHostProtocol::refused_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");

    const QByteArray good = json(page(kPage, QStringLiteral("t"), kOneMovie));
    const QByteArray overLimit = messageOfSize(1024 * 1024 + 1);
    QTest::newRow("no message") << QByteArray() << "no message arrived";
    // Two bytes, half of the four-byte length.
    QTest::newRow("length cut short") << QByteArray("\x05\x00", 2) << "the message ended inside its length";
    // left(14) keeps the four length bytes and the first 10 body bytes, hence "after 10 of its N
    // bytes".
    QTest::newRow("body cut short") << framed(good).left(14) << QStringLiteral("the message ended after 10 of its %1 bytes").arg(good.size());
    QTest::newRow("empty message") << framed(QByteArray()) << "the message is empty";
    QTest::newRow("over the limit") << framed(overLimit)
                                    << "the message is 1048577 bytes long, more than the 1048576 bytes a page may send";
    // The largest possible length with only two bytes behind it: the host must refuse on the
    // length alone, before reading a body.
    QTest::newRow("length of 4 GiB") << QByteArray("\xff\xff\xff\xff{}", 6)
                                     << "the message is 4294967295 bytes long, more than the 1048576 bytes";
    QTest::newRow("broken JSON") << framed("{\"url\": \"http://a/\", \"title\": ") << "the message is not JSON";
    // Bytes that are not UTF-8 count as not JSON.
    QTest::newRow("not UTF-8") << framed("{\"url\": \"\xff\xfe\"}") << "the message is not JSON";
    QTest::newRow("an array") << framed("[]") << "the message is not a JSON object";
    // A top-level string is reported as not JSON, while an array is reported as not an object.
    QTest::newRow("a string") << framed("\"page\"") << "the message is not JSON";

    const QJsonObject base = page(kPage, QStringLiteral("t"), kOneMovie);
    // The fields with no browser and page parts around them.
    const QJsonObject flat{{"url", kPage}, {"title", "t"}, {"movies", QJsonArray::fromStringList(kOneMovie)}};
    QTest::newRow("no browser part") << framed(json(flat))
                                     << "the message has no \"browser\" (what the browser says of the page)";
    QTest::newRow("browser a string") << framed(json(with(base, "browser", kPage))) << "\"browser\" is not an object";
    QTest::newRow("no page part") << framed(json(with(base, "page", QJsonValue::Undefined)))
                                  << "the message has no \"page\" (what the page says of itself)";
    QTest::newRow("no url") << framed(json(withBrowser(base, "url", QJsonValue::Undefined)))
                            << "the message has no \"browser\".\"url\"";
    QTest::newRow("url a number") << framed(json(withBrowser(base, "url", 42))) << "\"browser\".\"url\" is not a string";
    QTest::newRow("url null") << framed(json(withBrowser(base, "url", QJsonValue::Null)))
                              << "\"browser\".\"url\" is not a string";
    // frameId must be a non-negative whole number: -1, 1.5 and the string "0" are refused, while 7
    // is listed further down.
    QTest::newRow("frame -1") << framed(json(withBrowser(base, "frameId", -1)))
                              << "\"browser\".\"frameId\" is not a frame's number";
    QTest::newRow("frame 1.5") << framed(json(withBrowser(base, "frameId", 1.5)))
                               << "\"browser\".\"frameId\" is not a frame's number";
    QTest::newRow("frame a string") << framed(json(withBrowser(base, "frameId", "0")))
                                    << "\"browser\".\"frameId\" is not a frame's number";
    QTest::newRow("no page url") << framed(json(withPage(base, "url", QJsonValue::Undefined)))
                                 << "the message has no \"page\".\"url\"";
    QTest::newRow("no title") << framed(json(withPage(base, "title", QJsonValue::Undefined)))
                              << "the message has no \"page\".\"title\"";
    QTest::newRow("title an object") << framed(json(withPage(base, "title", QJsonObject())))
                                     << "\"page\".\"title\" is not a string";
    QTest::newRow("no movies") << framed(json(withPage(base, "movies", QJsonValue::Undefined)))
                               << "the message has no \"page\".\"movies\"";
    QTest::newRow("movies a string") << framed(json(withPage(base, "movies", "<embed src=a.swf>")))
                                     << "\"page\".\"movies\" is not an array";
    QTest::newRow("movie a number") << framed(json(withPage(base, "movies", QJsonArray{"<embed src=a.swf>", 7})))
                                    << "\"page\".\"movies\"[1] is not a string";
    // Only OBJECT or EMBED markup is accepted as a movie.
    QTest::newRow("movie a script") << framed(json(withPage(base, "movies", QJsonArray{"<script>alert(1)</script>"})))
                                    << "\"page\".\"movies\"[0] is not the markup of an OBJECT or EMBED element";
    QTest::newRow("baseHref a list") << framed(json(withPage(base, "baseHref", QJsonArray())))
                                     << "\"page\".\"baseHref\" is not a string";

    // A page whose script claims another address than the browser shows: a
    // file: address on an http page above all, which would let its file:
    // movies be read.
    QTest::newRow("an http page claims a file address")
        << framed(json(withPage(base, "url", "file:///etc/passwd")))
        << "the page gives its address as \"file:///etc/passwd\", not the \"" + kPage + "\" the browser shows";
    QTest::newRow("a page claims another server")
        << framed(json(withPage(base, "url", "http://127.0.0.1:8081/dir/page.html")))
        << "the page gives its address as \"http://127.0.0.1:8081/dir/page.html\", not the";
    // The address comparison is exact: a change of case alone is refused.
    QTest::newRow("the claim differs in case") << framed(json(withPage(base, "url", kPage.toUpper())))
                                               << "the page gives its address as \"HTTP://127.0.0.1:8080/DIR/PAGE.HTML\"";
    QTest::newRow("the claim is shown cut, without control characters")
        << framed(json(withPage(base, "url", "file:///\n\x1b[2J" + QString(300, u'a'))))
        << "the page gives its address as \"file:///??[2J" + QString(187, u'a') + "...\", not the";
    // Even when the browser's address is a file one, a page claiming another file is refused.
    QTest::newRow("the browser's file address, another claimed")
        << framed(json(withPage(withBrowser(base, "url", "file:///srv/a.html"), "url", "file:///srv/b.html")))
        << "the page gives its address as \"file:///srv/b.html\", not the \"file:///srv/a.html\"";

    // The empty string and a host with a space are refused like the other schemes; each address
    // gets a row named after it.
    const QStringList badAddresses{QStringLiteral("ftp://127.0.0.1/page.html"), QStringLiteral("javascript:alert(1)"),
                                   QStringLiteral("data:text/html,<embed src=a.swf>"), QStringLiteral("chrome://settings/"),
                                   QStringLiteral("about:srcdoc"), QStringLiteral("page.html"), QStringLiteral(""),
                                   QStringLiteral("http://exa mple/")};
    for (const QString& address : badAddresses)
        QTest::newRow(qPrintable(QStringLiteral("address %1").arg(address)))
            << framed(json(page(address, "t", kOneMovie))) << "\"browser\".\"url\" is not an http, https or file address";
    // The browser's cookies: checked and bounded, and no error quotes a value.
    const QString secret = QStringLiteral("zvsecretvalue");
    auto withCookies = [&](const QJsonValue& list) { return framed(json(withBrowser(base, "cookies", list))); };
    QTest::newRow("cookies an object") << withCookies(QJsonObject()) << "\"browser\".\"cookies\" is not an array";
    QTest::newRow("a cookie a string") << withCookies(QJsonArray{"a=" + secret})
                                       << "\"browser\".\"cookies\"[0] is not an object";
    QTest::newRow("cookie without name") << withCookies(QJsonArray{with(cookie("n", secret), "name", QJsonValue::Undefined)})
                                         << "\"browser\".\"cookies\"[0].\"name\" is not a string";
    QTest::newRow("cookie with an empty name") << withCookies(QJsonArray{cookie("", secret)})
                                               << "\"browser\".\"cookies\"[0] has a name or value a Cookie header cannot carry";
    // The line break is in the second cookie, so the error names index 1; the first cookie is
    // valid.
    QTest::newRow("value with a line break")
        << withCookies(QJsonArray{cookie("a", "x"), cookie("n", secret + "\r\nX-Evil: 1")})
        << "\"browser\".\"cookies\"[1] has a name or value a Cookie header cannot carry";
    QTest::newRow("value with a semicolon") << withCookies(QJsonArray{cookie("n", secret + "; other=1")})
                                            << "\"browser\".\"cookies\"[0] has a name or value a Cookie header cannot carry";
    QTest::newRow("name with =") << withCookies(QJsonArray{cookie("n=m", secret)})
                                 << "\"browser\".\"cookies\"[0] has a name or value a Cookie header cannot carry";
    QTest::newRow("domain with a slash") << withCookies(QJsonArray{cookie("n", secret, "evil.test/x")})
                                         << "\"browser\".\"cookies\"[0].\"domain\" is not a host name";
    QTest::newRow("empty domain") << withCookies(QJsonArray{cookie("n", secret, "")})
                                  << "\"browser\".\"cookies\"[0].\"domain\" is not a host name";
    QTest::newRow("relative path") << withCookies(QJsonArray{cookie("n", secret, "127.0.0.1", "movies")})
                                   << "\"browser\".\"cookies\"[0].\"path\" is not a path";
    QTest::newRow("hostOnly a string") << withCookies(QJsonArray{with(cookie("n", secret), "hostOnly", "true")})
                                       << "\"browser\".\"cookies\"[0].\"hostOnly\" is not a boolean";
    QTest::newRow("expiry before the epoch")
        << withCookies(QJsonArray{with(cookie("n", secret), "expirationDate", -5)})
        << "\"browser\".\"cookies\"[0].\"expirationDate\" is not a time";
    // A value of exactly 4096 bytes is refused as longer than 4096, so the counted length includes
    // more than the value alone.
    QTest::newRow("one cookie over 4096 bytes") << withCookies(QJsonArray{cookie("n", QString(4096, u'v'))})
                                                << "\"browser\".\"cookies\"[0] is longer than 4096 bytes";
    QTest::newRow("sameSite a word the browser has not")
        << withCookies(QJsonArray{with(cookie("n", secret), "sameSite", "everywhere")})
        << "\"browser\".\"cookies\"[0].\"sameSite\" is not a SameSite value";
    QTest::newRow("sameSite a number") << withCookies(QJsonArray{with(cookie("n", secret), "sameSite", 1)})
                                       << "\"browser\".\"cookies\"[0].\"sameSite\" is not a string";
    // One-byte values keep the total small, so only the limit of 300 cookies applies.
    QTest::newRow("301 cookies") << withCookies(cookies(301, 1))
                                 << "\"browser\".\"cookies\" holds more than 300 cookies";
    // 70 cookies of 4000-byte values hold 280000 bytes, over 262144, while each cookie stays under
    // 4096 bytes and the count under 300.
    QTest::newRow("over 256 KiB of cookies") << withCookies(cookies(70, 4000))
                                             << "\"browser\".\"cookies\" holds more than 262144 bytes of cookies";

    QTest::newRow("address without server") << framed(json(page("http:///page.html", "t", kOneMovie)))
                                            << "\"browser\".\"url\" names no server";
}

// Every refusal is still a normal exit with code 0 and exactly one framed answer. Nothing is
// logged, and no window process starts.
void TstHostProtocol::refused()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    HostFixture host;
    QVERIFY(host.isValid());
    int exitCode = -1;
    const QByteArray output = host.exchange(input, &exitCode);
    QCOMPARE(exitCode, 0);
    const std::optional<QJsonObject> framedAnswer = answerIn(output);
    QVERIFY2(framedAnswer, output.constData()); // one message, nothing after it
    const QJsonObject answer = *framedAnswer;
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QVERIFY2(answer.value("error").toString().startsWith(error), qPrintable(answer.value("error").toString()));
    QVERIFY(!output.contains("zvsecretvalue"));
    QVERIFY(host.logLines().isEmpty());
    QVERIFY(host.windowProcesses().isEmpty());
}

// Each row is a message the host must accept, with the URL, title and resolved movie addresses, in
// order, that the log must hold.
void TstHostProtocol::listed_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("addresses");

    // A relative src resolves against the page's folder, a root-relative param value against the
    // server; EMBED in upper case is accepted.
    QTest::newRow("embed and object")
        << framed(json(page(kPage, QStringLiteral("Two movies"),
                            {QStringLiteral("<EMBED src=\"intro.swf\" type=\"application/x-shockwave-flash\">"),
                             QStringLiteral("<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\">"
                                            "<param name=\"movie\" value=\"/top/main.swf\"></object>")})))
        << kPage << "Two movies"
        << QStringList{"http://127.0.0.1:8080/dir/intro.swf", "http://127.0.0.1:8080/top/main.swf"};
    // &amp; is decoded to &; an OBJECT with a movie param and a nested EMBED yields two rows, one
    // per address.
    QTest::newRow("escaped ampersands are read as written")
        << framed(json(page(kPage, QStringLiteral("q"),
                            {QStringLiteral("<embed src=\"play.swf?id=1&amp;lang=en\">"),
                             QStringLiteral("<object><param name=\"movie\" value=\"m.swf?a=1&amp;b=2\">"
                                            "<embed src=\"m.swf?a=1&amp;b=2\"></object>")})))
        << kPage << "q"
        << QStringList{"http://127.0.0.1:8080/dir/play.swf?id=1&lang=en", "http://127.0.0.1:8080/dir/m.swf?a=1&b=2",
                       "http://127.0.0.1:8080/dir/m.swf?a=1&b=2"};
    // baseHref replaces the page's address as the base: its query is dropped and a.swf takes the
    // place after its last slash. Quotes and angle brackets in it do not disturb the result.
    QTest::newRow("base href")
        << framed(json(withPage(page(kPage, QStringLiteral("b"), kOneMovie), "baseHref",
                            "http://cdn.example.test/swf/?x=\"<&>\"")))
        << kPage << "b" << QStringList{"http://cdn.example.test/swf/a.swf"};
    // Non-ASCII host, path and title reach the log in their Unicode form.
    QTest::newRow("Chinese title and movie")
        << framed(json(page(QStringLiteral("https://例子.测试/动画/页面.html"), QStringLiteral("中文标题：闪客动画"),
                            {QStringLiteral("<embed src=\"小熊.swf\">")})))
        << "https://例子.测试/动画/页面.html" << "中文标题：闪客动画"
        << QStringList{"https://例子.测试/动画/小熊.swf"};
    QTest::newRow("file page") << framed(json(page("file:///srv/pages/index.html", "f", kOneMovie)))
                               << "file:///srv/pages/index.html" << "f" << QStringList{"file:///srv/pages/a.swf"};
    QTest::newRow("no movies") << framed(json(page(kPage, "none", {}))) << kPage << "none" << QStringList();
    // A top-level "cookies" and a "cookies" string in the page part are both ignored; only the
    // browser part's cookies are checked.
    QTest::newRow("other members are ignored")
        << framed(json(withPage(with(page(kPage, "x", kOneMovie), "cookies", QJsonArray{1, 2}), "cookies", "c=1")))
        << kPage << "x" << QStringList{"http://127.0.0.1:8080/dir/a.swf"};
    QTest::newRow("a frame's document")
        << framed(json(withBrowser(page("http://127.0.0.1:8080/frames/inner.html", "inner", kOneMovie), "frameId", 7)))
        << "http://127.0.0.1:8080/frames/inner.html" << "inner" << QStringList{"http://127.0.0.1:8080/frames/a.swf"};
    // A 100000-character title is accepted and logged cut to 4096 characters.
    QTest::newRow("a long title is cut") << framed(json(page(kPage, QString(100000, u'T'), kOneMovie))) << kPage
                                         << QString(4096, u'T') << QStringList{"http://127.0.0.1:8080/dir/a.swf"};
    // Exactly 1048576 bytes are accepted, where 1048577 are refused.
    QTest::newRow("exactly at the limit") << framed(messageOfSize(1024 * 1024)) << kPage << "t"
                                          << QStringList{"http://127.0.0.1:8080/dir/a.swf"};
    QStringList many;
    for (int i = 1; i <= 2000; ++i)
        many << QStringLiteral("http://127.0.0.1:8080/dir/movies/m%1.swf").arg(i);
    // All 2000 movies are listed, in order.
    QTest::newRow("2,000 movies") << framed(json(page(kPage, "many", manyMovies(2000)))) << kPage << "many" << many;
}

void TstHostProtocol::listed()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, url);
    QFETCH(QString, title);
    QFETCH(QStringList, addresses);
    HostFixture host;
    QVERIFY(host.isValid());
    int exitCode = -1;
    const QByteArray output = host.exchange(input, &exitCode);
    QCOMPARE(exitCode, 0);
    const std::optional<QJsonObject> framedAnswer = answerIn(output);
    QVERIFY2(framedAnswer, output.constData()); // one message, nothing after it
    const QJsonObject answer = *framedAnswer;
    QVERIFY2(answer.value("ok").toBool(), output.constData());
    // The answer's "rows" is -1 here if missing, so a missing count fails the comparison.
    QCOMPARE(answer.value("rows").toInt(-1), addresses.size());

    const QList<QJsonObject> log = host.logLines();
    // One accepted message appends exactly one log line.
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].value("url").toString(), url);
    QCOMPARE(log[0].value("title").toString(), title);
    const QJsonArray rows = log[0].value("rows").toArray();
    QCOMPARE(rows.size(), addresses.size());
    // Each row's file name must end in an underscore and its 1-based position before .swf; the
    // other digit groups are only checked for their length.
    static const QRegularExpression name(QStringLiteral("^Flash_\\d{6}_\\d{1,6}_(\\d+)\\.swf$"));
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].toObject().value("address").toString(), addresses[i]);
        const QRegularExpressionMatch match = name.match(rows[i].toObject().value("name").toString());
        QVERIFY(match.hasMatch());
        QCOMPARE(match.captured(1).toInt(), i + 1);
    }
    // The window stays open after the answer.
    QCOMPARE(host.windowProcesses().size(), 1);
}

void TstHostProtocol::logThatIsNoRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << "link";
    QTest::newRow("link to no file") << "dangling link";
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
}

// The capture log is appended to only as a regular file at its own name: a
// link planted there is not followed (its target keeps what it holds, and a
// missing target is not made), and a FIFO does not hold the window up.
void TstHostProtocol::logThatIsNoRegularFile()
{
    QFETCH(QString, kind);
    HostFixture host;
    QVERIFY(host.isValid());
    // The target lies in the fixture's home, where a planted link could point.
    const QString target = host.home() + QStringLiteral("/.bashrc");
    // Only the "link" row creates the target; for the dangling link it stays missing.
    if (kind == u"link") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("mine\n");
        file.close();
    }
    // Both link rows contain "link", so both plant a link at the log path.
    if (kind.contains(u"link"))
        QVERIFY(QFile::link(target, host.logPath()));
    else if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(host.logPath()).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(host.logPath()));

    int exitCode = -1;
    const QByteArray output = host.exchange(framed(json(page(kPage, "t", kOneMovie))), &exitCode);
    QCOMPARE(exitCode, 0);
    const std::optional<QJsonObject> framedAnswer = answerIn(output);
    QVERIFY2(framedAnswer, output.constData()); // one message, nothing after it
    const QJsonObject answer = *framedAnswer;
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    // The error names the log path, the same for each kind.
    QCOMPARE(answer.value("error").toString(), QStringLiteral("the capture could not be written to ") + host.logPath());
    if (kind == u"link") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("mine\n"));
    } else {
        // For a dangling link this proves the link was not followed to create its target.
        QVERIFY(!QFileInfo::exists(target));
    }
}

void TstHostProtocol::windowOutlivesTheHost()
{
    HostFixture host;
    QVERIFY(host.isValid());
    const QByteArray output = host.exchange(framed(json(page(kPage, "t", kOneMovie))));
    QVERIFY(output.contains("\"ok\":true"));
    const QList<qint64> windows = host.windowProcesses();
    QCOMPARE(windows.size(), 1);
    const qint64 pid = windows.first();
    // In a session and process group of its own, not the browser's.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QVERIFY(stat.open(QIODevice::ReadOnly));
    // The command name in parentheses may hold spaces, so fields are taken after the last ')'.
    // There they run state, parent, process group and session, hence indexes 2 and 3.
    const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
    const qint64 group = fields.value(2).toLongLong();
    const qint64 session = fields.value(3).toLongLong();
    QVERIFY(group != qint64(::getpgrp()));
    QVERIFY(session != qint64(::getsid(0)));
    // A session leader could acquire a controlling terminal; the window must not be one.
    QVERIFY(session != pid); // not a session leader: it cannot take a terminal
    // Its stdin, stdout and stderr are /dev/null, so nothing it writes can reach the browser's
    // channel.
    for (int fd = 0; fd <= 2; ++fd)
        QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd)), QStringLiteral("/dev/null"));
    // What a browser does to its host after the reply does not reach it.
    QVERIFY(::kill(pid_t(pid), 0) == 0);
}

void TstHostProtocol::windowThatCannotStart()
{
    HostFixture host;
    QVERIFY(host.isValid());
    // No display to draw on: the window process ends at once.
    QProcessEnvironment env = host.environment();
    // The xcb platform with both display variables removed cannot open a window, so the window
    // process fails at once.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    int exitCode = -1;
    // This exchange overload runs the host with the given environment instead of the fixture's.
    const QByteArray output = host.exchange(framed(json(page(kPage, "t", kOneMovie))), &exitCode, env);
    QCOMPARE(exitCode, 0);
    const std::optional<QJsonObject> framedAnswer = answerIn(output);
    QVERIFY2(framedAnswer, output.constData()); // one message, nothing after it
    const QJsonObject answer = *framedAnswer;
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QCOMPARE(answer.value("error").toString(), QStringLiteral("the Zorvane window could not start"));
    QVERIFY(host.logLines().isEmpty());
    QVERIFY(host.windowProcesses().isEmpty());
}

// A window that ends before its list is filled answers the browser why: the
// automation error its opening met, or that it was closed first. Nothing is
// logged, and the window's process ends.
void TstHostProtocol::windowEndsBeforeItsList_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("error");
    QTest::newRow("an automation error")
        << "error" << "Automation server can't create object: the page's window went away";
    QTest::newRow("closed before its list") << "close" << "the Zorvane window closed before it listed the page";
}

// The fixture's early-ending window is told by these variables how to end and which error to
// report; the host must pass that text on as its answer.
void TstHostProtocol::windowEndsBeforeItsList()
{
    QFETCH(QString, end);
    QFETCH(QString, error);
    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(host.useEarlyEndingWindow());
    QProcessEnvironment env = host.environment();
    env.insert(QStringLiteral("ZV_EARLY_END"), end);
    env.insert(QStringLiteral("ZV_EARLY_ERROR"), error);
    int exitCode = -1;
    const QByteArray output = host.exchange(framed(json(page(kPage, "t", kOneMovie))), &exitCode, env);
    QCOMPARE(exitCode, 0);
    const std::optional<QJsonObject> framedAnswer = answerIn(output);
    QVERIFY2(framedAnswer, output.constData()); // one message, nothing after it
    const QJsonObject answer = *framedAnswer;
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QCOMPARE(answer.value("error").toString(), error);
    QVERIFY(host.logLines().isEmpty());
    // The window process may take a moment to end, so this polls for up to 30 s.
    QTRY_VERIFY_WITH_TIMEOUT(host.windowProcesses().isEmpty(), 30000);
}

// The browser's cookies reach the window's downloads and nothing else: not
// the capture log, no file, not the window's command line or environment,
// not its page input; the page's own part cannot add one.
void TstHostProtocol::cookiesGoToTheWindowAlone()
{
    // Two distinct values, so each can be traced separately through files, processes and requests.
    const QByteArray browserValue = zv::test::uniqueCookieValue();
    const QByteArray pageValue = zv::test::uniqueCookieValue();
    TestHttpServer server;
    // Each guarded movie is tied to its cookie, and its seen() counts show what reached it; the
    // two bodies tell the saved files apart.
    GuardedMovie byBrowser("zvsess=" + browserValue, "FWS-browser");
    GuardedMovie byPage("zvpage=" + pageValue, "FWS-page");
    byBrowser.serve(server.server(), "/guarded/movie.swf");
    byPage.serve(server.server(), "/guarded/page.swf");
    QVERIFY(server.start());
    const QString pageUrl = server.url(QStringLiteral("/site/page.html"));
    byBrowser.setReferer(pageUrl);
    byPage.setReferer(pageUrl);

    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(host.useDownloadingWindow());
    QJsonObject message = page(pageUrl, "guarded", {QStringLiteral("<embed src=\"/guarded/movie.swf\">"),
                                                    QStringLiteral("<embed src=\"/guarded/page.swf\">")});
    message = withBrowser(message, "cookies",
                          QJsonArray{cookie("zvsess", QString::fromLatin1(browserValue), "127.0.0.1", "/guarded"),
                                     cookie("other", "host", "127.0.0.2")});
    // A cookie in the page part, which the host ignores, must not be used for any download.
    message = withPage(message, "cookies", QJsonArray{cookie("zvpage", QString::fromLatin1(pageValue))});
    const QByteArray output = host.exchange(framed(json(message)));
    QVERIFY2(output.contains("\"ok\":true"), output.constData());

    // Polls up to 60 s for the result file to appear before reading the message boxes it holds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(host.twinResult()), 60000);
    QFile result(host.twinResult());
    QVERIFY(result.open(QIODevice::ReadOnly));
    const QString boxes = QString::fromUtf8(result.readAll());
    // The movie of the browser's cookie is saved; the one only the page's
    // part had a cookie for is refused, and says so.
    const QStringList saved = QDir(host.moviesFolder()).entryList(QDir::Files);
    // Only the movie that the browser's cookie opened is saved.
    QCOMPARE(saved.size(), 1);
    QFile movie(QDir(host.moviesFolder()).filePath(saved.first()));
    QVERIFY(movie.open(QIODevice::ReadOnly));
    QCOMPARE(movie.readAll(), QByteArray("FWS-browser"));
    // The refused download must show this failure text in a message box.
    QVERIFY2(boxes.contains(QStringLiteral("下载不成功！")), qPrintable(boxes));
    QCOMPARE(byBrowser.seen().served, 1);
    QCOMPARE(byPage.seen().served, 0);
    // The page's own cookie never reached its server.
    QVERIFY(!QByteArray::fromStdString(byPage.seen().lastCookie).contains(pageValue));
    QVERIFY(!QByteArray::fromStdString(byBrowser.seen().lastCookie).contains("other=host"));

    // Neither value may be found in any file under the fixture's folder, nor in the command line
    // or environment of the one window process.
    for (const QByteArray& value : {browserValue, pageValue}) {
        QCOMPARE(filesHolding(host.folder(), value), QStringList());
        const QList<qint64> windows = host.windowProcesses();
        QCOMPARE(windows.size(), 1);
        QVERIFY(!procFile(windows.first(), "cmdline").contains(value));
        QVERIFY(!procFile(windows.first(), "environ").contains(value));
    }
    // The page input is read and gone.
    QCOMPARE(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/0").arg(host.windowProcesses().first())),
             QStringLiteral("/dev/null"));
}

// A movie of another site than the page's (here: the page on 127.0.0.1, the
// movie on localhost) gets the browser's cookie only when the cookie lets
// itself be sent to other sites, as the browser decides when it loads the
// page's EMBED: a page cannot have the window carry the user's Lax or Strict
// cookies to a site of its choosing.
void TstHostProtocol::siteCookiesStayOnTheirSite_data()
{
    QTest::addColumn<QString>("sameSite");
    QTest::addColumn<bool>("sent");
    QTest::newRow("no_restriction") << "no_restriction" << true;
    QTest::newRow("lax") << "lax" << false;
    QTest::newRow("strict") << "strict" << false;
    QTest::newRow("unspecified, Lax as in Chromium") << "unspecified" << false;
}

void TstHostProtocol::siteCookiesStayOnTheirSite()
{
    QFETCH(QString, sameSite);
    QFETCH(bool, sent);
    const QByteArray value = zv::test::uniqueCookieValue();
    TestHttpServer server;
    GuardedMovie movie("zvsess=" + value, "FWS-other-site");
    movie.serve(server.server(), "/guarded/movie.swf");
    QVERIFY(server.start());
    const QString pageUrl = server.url(QStringLiteral("/site/page.html"));
    QString movieUrl = server.url(QStringLiteral("/guarded/movie.swf"));
    // Only the host part changes; port and path stay the same.
    movieUrl.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));

    HostFixture host;
    QVERIFY(host.isValid());
    QVERIFY(host.useDownloadingWindow());
    QJsonObject message = page(pageUrl, "other site", {QStringLiteral("<embed src=\"%1\">").arg(movieUrl)});
    // The cookie is scoped to the movie's host and path, so only SameSite can keep it from being
    // sent.
    message = withBrowser(message, "cookies",
                          QJsonArray{with(cookie("zvsess", QString::fromLatin1(value), "localhost", "/guarded"),
                                          "sameSite", sameSite)});
    const QByteArray output = host.exchange(framed(json(message)));
    QVERIFY2(output.contains("\"ok\":true"), output.constData());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(host.twinResult()), 60000);
    // The movie is requested once in every row; only whether it is served depends on the cookie.
    QCOMPARE(movie.seen().requests, 1);
    QCOMPARE(movie.seen().served, sent ? 1 : 0);
    QCOMPARE(QByteArray::fromStdString(movie.seen().lastCookie).contains(value), sent);
    // A movie is saved only when the cookie was sent.
    QCOMPARE(QDir(host.moviesFolder()).entryList(QDir::Files).size(), sent ? 1 : 0);
}

void TstHostProtocol::windowProgramChecksTheMessageAgain_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("error");
    // Messages here are unframed, as runWindowProgram writes them straight to the program's stdin.
    QTest::newRow("not JSON") << QByteArray("{\"browser\":") << QStringLiteral("the message is not JSON");
    QTest::newRow("a page that lies about its address")
        << json(withPage(page(kPage, "t", kOneMovie), QStringLiteral("url"), QStringLiteral("file:///etc/page.html")))
        << QStringLiteral("the page gives its address as \"file:///etc/page.html\"");
}

// The window program trusts no more than the host: a message the host would
// refuse gets the same kind of failure answer from it, and no window opens.
void TstHostProtocol::windowProgramChecksTheMessageAgain()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, error);
    HostFixture host;
    QVERIFY(host.isValid());
    // With the answer pipe the program runs as the host would run it, and exit code 1 marks the
    // refusal.
    const WindowRun run = runWindowProgram(host, message, true);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 1);
    // The answer on descriptor 3 is plain JSON with no length before it.
    const QJsonObject answer = QJsonDocument::fromJson(run.answer).object();
    QCOMPARE(answer.value("ok"), QJsonValue(false));
    QVERIFY2(answer.value("error").toString().startsWith(error), run.answer.constData());
    QVERIFY(host.logLines().isEmpty());
    QVERIFY(host.windowProcesses().isEmpty());
}

// Started by hand, without the host's answer descriptor, it says what it is
// for and opens nothing, even for a good message.
void TstHostProtocol::windowProgramStartedByHand()
{
    HostFixture host;
    QVERIFY(host.isValid());
    // Without the pipe, descriptor 3 is closed in the child; exit code 2 and the note on stderr
    // follow, even though the message is good.
    const WindowRun run = runWindowProgram(host, json(page(kPage, "t", kOneMovie)), false);
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains("started by zorvane-host only"), run.err.constData());
    QVERIFY(host.logLines().isEmpty());
    QVERIFY(host.windowProcesses().isEmpty());
}

// The test needs no GUI application object; any window runs in a separate process.
QTEST_GUILESS_MAIN(TstHostProtocol)
#include "tst_hostprotocol.moc"
