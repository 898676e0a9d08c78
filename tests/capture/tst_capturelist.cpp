/*
 * Runs the zorvane-capture program's list command as a child process and checks its exit code,
 * stdout and stderr. The pages it reads are either served by a loopback HTTP server or written
 * into a temporary folder. initTestCase finds the program and registers every server route, so it
 * must run before the other slots. capture starts the program, waits at most 30 seconds and
 * returns the exit code with both streams decoded as UTF-8; each test builds arguments, calls
 * capture and compares lines. In plain output the tests expect each row to be a name, a tab, then
 * the resolved movie address, and a failure to be one stderr line.
 */
#include "support/testhttpserver.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <httplib.h>

using namespace zv;
using namespace Qt::StringLiterals;

// zorvane-capture list as a real process, against pages on a loopback HTTP
// server and in files.
class TstCaptureList : public QObject {
    Q_OBJECT

private slots:
    // Sets m_program, checks m_dir and registers every route before starting the server; if any
    // check here fails, QTest runs none of the other slots.
    void initTestCase();
    void rowsOfAServedPage();
    void gbkPageByHeaderAndMeta_data();
    void gbkPageByHeaderAndMeta();
    void frameNotEntered();
    void redirectedPageResolvesAgainstItsNewAddress();
    void pageWithoutMovies();
    void lineBreakInsideAnAddress();
    void pageFromAFile_data();
    void pageFromAFile();
    void pagesThatCannotBeRead_data();
    void pagesThatCannotBeRead();
    void staticAndLive_data();
    void staticAndLive();
    void liveKeepsTheErrorExits();
    void usageErrors_data();
    void usageErrors();
    void linesDecodeBackExactly_data();
    void linesDecodeBackExactly();
    void errorLinesCarryNoControlCharacters();
    void liveKeepsThePagesOwnErrors_data();
    void liveKeepsThePagesOwnErrors();
    void pageLabelledUtf32_data();
    void pageLabelledUtf32();
    void rowsOfEachPageStayTogether_data();
    void rowsOfEachPageStayTogether();

private:
    // exitCode stays -1 when the program timed out or did not exit normally, a value no test
    // expects, so such a run fails the comparisons.
    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Starts m_program with args and blocks until it ends; the result holds both output streams
    // only when the program finished within the time limit.
    Run capture(const QStringList& args);

    // Routes are added in initTestCase; url(path) turns a path into an absolute address on this
    // server, which the tests use to build expected addresses.
    test::TestHttpServer m_server;
    QString m_program;
    // Holds the pages read from disk; controls.html is rewritten for each data row, hence its
    // Truncate open.
    QTemporaryDir m_dir;
};

namespace {

// rowsOfAServedPage expects four rows from this page. The object's "movie" param and its nested
// embed each give intro.swf, so that address appears twice. /games/run.swf is resolved from the
// root. music.mp3 gives no row. The param spelled "Movie" still counts, and its &amp; becomes & in
// the address.
const char* moviePage =
    "<html><head><title>Movies</title></head><body>\n"
    "<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\">\n"
    "  <param name=\"movie\" value=\"intro.swf\"><param name=\"quality\" value=\"high\">\n"
    "  <embed src=\"intro.swf\" quality=\"high\" type=\"application/x-shockwave-flash\">\n"
    "</object>\n"
    "<embed src=\"/games/run.swf\">\n"
    "<embed src=\"music.mp3\">\n"
    "<object><param name=\"Movie\" value=\"banner.swf?id=1&amp;w=2\"></object>\n"
    "</body></html>\n";

// Serves the GBK pages as raw GBK bytes, so the Chinese file name only comes back right if the
// program decodes the page by its declared charset.
QByteArray gbkBytes(const QString& text)
{
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

// Rows per /many page; rowsOfEachPageStayTogether checks that each page's 20000 rows stay in one
// unbroken run.
constexpr int manyRows = 20000;

// Matches the first column of a plain row; group 1 is the running number, which rowsOfAServedPage
// expects to count 1, 2, 3… in output order.
const QRegularExpression rowName(u"^Flash_\\d{6}_\\d{3,6}_(\\d+)\\.swf$"_s);

} // namespace

void TstCaptureList::initTestCase()
{
    // If ZV_BIN_DIR is unset the path becomes "/zorvane-capture", which the exists check below
    // then reports.
    m_program = qEnvironmentVariable("ZV_BIN_DIR") + u"/zorvane-capture"_s;
    QVERIFY2(QFile::exists(m_program), qPrintable(m_program));
    QVERIFY(m_dir.isValid());

    auto& http = m_server.server();
    http.Get("/site/movies.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(moviePage, "text/html");
    });
    http.Get("/site/empty.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>nothing</p></body></html>", "text/html; charset=utf-8");
    });
    // The charset is given only in the Content-Type header; the body has no meta label.
    http.Get("/gbk/header.html", [](const httplib::Request&, httplib::Response& res) {
        const QByteArray body = gbkBytes(u"<html><body><p>动画</p><embed src=\"片头动画.swf\"></body></html>"_s);
        res.set_content(body.constData(), size_t(body.size()), "text/html; charset=gb2312");
    });
    // Here the header carries no charset, so only the meta tag in the body can tell the program
    // the page is not UTF-8.
    http.Get("/gbk/meta.html", [](const httplib::Request&, httplib::Response& res) {
        const QByteArray body = gbkBytes(
            u"<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\"></head>"
            u"<body><embed src=\"片头动画.swf\"></body></html>"_s);
        res.set_content(body.constData(), size_t(body.size()), "text/html");
    });
    // The iframe's page has a movie of its own, inner.swf, which frameNotEntered requires to be
    // absent from the output.
    http.Get("/frames/outer.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><iframe src=\"inner.html\"></iframe><embed src=\"outer.swf\"></body></html>",
                        "text/html");
    });
    http.Get("/frames/inner.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><embed src=\"inner.swf\"></body></html>", "text/html");
    });
    // The page's relative src must be resolved against the final address, /new/dir/, giving
    // /new/dir/moved.swf rather than /old/moved.swf.
    http.Get("/old/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/new/dir/page.html");
    });
    http.Get("/new/dir/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<embed src=\"moved.swf\">", "text/html");
    });
    // obj.swf is in the markup; inserted.swf exists only after the script runs, so only a --live
    // run can list it.
    http.Get("/live/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>live</title></head><body>\n"
                        "<object width=\"100\" height=\"100\"><param name=\"movie\" value=\"obj.swf\"></object>\n"
                        "<div id=\"slot\"></div>\n"
                        "<script>var e = document.createElement('embed'); e.src = 'inserted.swf';\n"
                        "document.getElementById('slot').appendChild(e);</script>\n"
                        "</body></html>\n",
                        "text/html");
    });
    // Console output, a call to an undefined function and a thrown error; the program must still
    // exit 0 with an empty stderr and list noisy.swf.
    http.Get("/live/noisy.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><head><title>noisy</title></head><body>\n"
                        "<script>console.error('the page complains'); console.warn('the page warns');\n"
                        "console.log('the page talks');</script>\n"
                        "<script>undefinedFunctionOfThePage();</script>\n"
                        "<script>throw new Error('the page fails');</script>\n"
                        "<embed src=\"noisy.swf\">\n"
                        "</body></html>\n",
                        "text/html");
    });
    // The body is UTF-8 even though the header says UTF-32; pageLabelledUtf32 expects the label to
    // be ignored so the name reads back as 片头.swf.
    http.Get("/utf32/header.html", [](const httplib::Request&, httplib::Response& res) {
        const QByteArray body = u"<html><body><embed src=\"片头.swf\"></body></html>"_s.toUtf8();
        res.set_content(body.constData(), size_t(body.size()), "text/html; charset=utf-32");
    });
    http.Get("/utf32/meta.html", [](const httplib::Request&, httplib::Response& res) {
        const QByteArray body = u"<html><head><meta charset=\"UTF-32\"></head><body><embed src=\"片头.swf\"></body></html>"_s.toUtf8();
        res.set_content(body.constData(), size_t(body.size()), "text/html");
    });
    // The header label (UCS-4) conflicts with the meta label (gbk) and the bytes are GBK; once the
    // header label is ignored, the meta label decides.
    http.Get("/utf32/ucs4.html", [](const httplib::Request&, httplib::Response& res) {
        const QByteArray body = gbkBytes(u"<html><head><meta charset=\"gbk\"></head><body><embed src=\"片头.swf\"></body></html>"_s);
        res.set_content(body.constData(), size_t(body.size()), "text/html; charset=ucs-4");
    });
    // Pages with far more rows than are written at a time.
    http.Get(R"(/many/(\d+)\.html)", [](const httplib::Request& req, httplib::Response& res) {
        // req.matches[1] is the page number from the route pattern, so page 4 yields p4-0.swf …
        // p4-19999.swf and each row shows its page and position.
        std::string body = "<html><body>";
        for (int k = 0; k < manyRows; ++k)
            body += "<embed src=\"p" + req.matches[1].str() + "-" + std::to_string(k) + ".swf\">";
        res.set_content(body + "</body></html>", "text/html");
    });
    // Status 500 makes a single-page run exit 2 and, among several pages, makes the run exit 1.
    http.Get("/broken.html", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("oops", "text/plain");
    });
    QVERIFY(m_server.start());
}

TstCaptureList::Run TstCaptureList::capture(const QStringList& args)
{
    QProcess process;
    process.start(m_program, args);
    Run run;
    // On timeout the process is killed and reaped, and the run is returned with exitCode -1 and
    // empty output.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // A crash also maps to -1, so a test cannot mistake it for a real exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void TstCaptureList::rowsOfAServedPage()
{
    // The query string must not affect resolution: intro.swf becomes /site/intro.swf, not an
    // address carrying ?from=test.
    const QString page = m_server.url(u"/site/movies.html?from=test"_s);
    const Run run = capture({u"list"_s, page});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // Checks the final row ends with a newline before the split below drops the empty tail.
    QVERIFY(run.out.endsWith(u'\n'));
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    const QString base = m_server.url(QString());
    const QStringList urls{base + u"/site/intro.swf"_s, base + u"/site/intro.swf"_s, base + u"/games/run.swf"_s,
                           base + u"/site/banner.swf?id=1&w=2"_s};
    QCOMPARE(lines.size(), urls.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(u'\t');
        QCOMPARE(fields.size(), 2);
        const QRegularExpressionMatch name = rowName.match(fields[0]);
        QVERIFY2(name.hasMatch(), qPrintable(fields[0]));
        // Numbering follows output order from 1: the fourth row, banner.swf, must end in _4.swf.
        QCOMPARE(name.captured(1).toInt(), i + 1);
        QCOMPARE(fields[1], urls[i]);
    }
}

void TstCaptureList::gbkPageByHeaderAndMeta_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("header") << u"/gbk/header.html"_s;
    QTest::newRow("meta") << u"/gbk/meta.html"_s;
}

void TstCaptureList::gbkPageByHeaderAndMeta()
{
    QFETCH(QString, path);
    const Run run = capture({u"list"_s, m_server.url(path)});
    QCOMPARE(run.exitCode, 0);
    // With a single row, trimming the final newline leaves exactly one tab to split on.
    const QStringList fields = run.out.trimmed().split(u'\t');
    QCOMPARE(fields.size(), 2);
    // Matches only if the GBK bytes were decoded with the label, whether it came from the header
    // or the meta tag.
    QCOMPARE(fields[1], m_server.url(u"/gbk/片头动画.swf"_s));
}

void TstCaptureList::frameNotEntered()
{
    const Run run = capture({u"list"_s, m_server.url(u"/frames/outer.html"_s)});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // Only the outer page's own movie is listed; the framed page is never fetched for movies.
    QVERIFY(lines[0].endsWith(u"\t"_s + m_server.url(u"/frames/outer.swf"_s)));
}

void TstCaptureList::redirectedPageResolvesAgainstItsNewAddress()
{
    const Run run = capture({u"list"_s, m_server.url(u"/old/page.html"_s)});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.trimmed().endsWith(u"\t"_s + m_server.url(u"/new/dir/moved.swf"_s)), qPrintable(run.out));
}

void TstCaptureList::pageWithoutMovies()
{
    const Run run = capture({u"list"_s, m_server.url(u"/site/empty.html"_s)});
    QCOMPARE(run.exitCode, 0);
    // A page without movies gives no rows and no message, yet still exits 0.
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());
}

// Tabs and line breaks are ordinary characters of an address; the line that
// shows it stays one line.
void TstCaptureList::lineBreakInsideAnAddress()
{
    const QString path = m_dir.filePath(u"breaks.html"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The value holds a raw tab and a raw newline, which the attribute keeps as ordinary
    // characters.
    file.write("<object><param name=\"movie\" value=\"a\tb\nc.swf\"></object>");
    file.close();
    const Run run = capture({u"list"_s, path});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // The tab and newline print as %09 and %0A, so the row stays one line with its single
    // separating tab.
    QVERIFY2(lines[0].endsWith(u"/a%09b%0Ac.swf"_s), qPrintable(lines[0]));
    QCOMPARE(lines[0].count(u'\t'), 1);
}

void TstCaptureList::pageFromAFile_data()
{
    QTest::addColumn<bool>("asFileAddress");
    QTest::newRow("path") << false;
    QTest::newRow("file address") << true;
}

void TstCaptureList::pageFromAFile()
{
    QFETCH(bool, asFileAddress);
    const QString folder = m_dir.filePath(u"site"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/page.html"_s;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("<embed src=\"a.swf\"><embed src=\"sub/b.swf\">");
    file.close();

    const QString page = asFileAddress ? QUrl::fromLocalFile(path).toString() : path;
    const Run run = capture({u"list"_s, page});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    // The folder's fully encoded address is compared, so any characters of the temporary path are
    // expected percent-encoded; section(tab, 1) takes all text after the first tab.
    const QString folderAddress = QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
    QCOMPARE(lines[0].section(u'\t', 1), folderAddress + u"/a.swf"_s);
    QCOMPARE(lines[1].section(u'\t', 1), folderAddress + u"/sub/b.swf"_s);
}

void TstCaptureList::pagesThatCannotBeRead_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("says");

    // A port that was free a moment ago: nothing listens there.
    int closedPort = 0;
    {
        // A server started and destroyed at the end of this block leaves its port closed; if it
        // fails to start, closedPort stays 0.
        test::TestHttpServer gone;
        if (gone.start())
            closedPort = gone.port();
    }
    // The second column is a piece of text the single error line must contain.
    QTest::newRow("404") << m_server.url(u"/no/such/page.html"_s) << u"404"_s;
    QTest::newRow("500") << m_server.url(u"/broken.html"_s) << u"500"_s;
    QTest::newRow("unreachable") << u"http://127.0.0.1:%1/page.html"_s.arg(closedPort) << u"127.0.0.1"_s;
    QTest::newRow("missing file") << m_dir.filePath(u"missing.html"_s) << u"missing.html"_s;
    QTest::newRow("missing file address")
        << QUrl::fromLocalFile(m_dir.filePath(u"gone.html"_s)).toString() << u"gone.html"_s;
    // A folder given as the page is refused and named in the message.
    QTest::newRow("directory") << m_dir.path() << m_dir.path();
    QTest::newRow("other scheme") << u"ftp://127.0.0.1/page.html"_s << u"ftp://"_s;
}

void TstCaptureList::pagesThatCannotBeRead()
{
    QFETCH(QString, page);
    QFETCH(QString, says);
    const Run run = capture({u"list"_s, page});
    // A single unreadable page makes the run exit 2 with no rows; rowsOfEachPageStayTogether shows
    // 1 when it is one page of several.
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // Exactly one error line, ending in a newline, and starting with the program's name.
    QVERIFY2(run.err.endsWith(u'\n') && run.err.count(u'\n') == 1, qPrintable(run.err));
    QVERIFY2(run.err.startsWith(u"zorvane-capture: "_s), qPrintable(run.err));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
}

// The static reader sees the page's markup; the engine also sees what the
// page's script inserted.
void TstCaptureList::staticAndLive_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QStringList>("paths");
    // Without --live only the markup is read, so the script's inserted movie is absent; with it,
    // obj.swf comes first, then inserted.swf.
    QTest::newRow("static") << false << QStringList{u"/live/obj.swf"_s};
    QTest::newRow("live") << true << QStringList{u"/live/obj.swf"_s, u"/live/inserted.swf"_s};
}

void TstCaptureList::staticAndLive()
{
    QFETCH(bool, live);
    QFETCH(QStringList, paths);
    QStringList args{u"list"_s};
    if (live)
        args.append(u"--live"_s);
    args.append(m_server.url(u"/live/page.html"_s));
    const Run run = capture(args);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    QStringList urls;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts))
        urls.append(line.section(u'\t', 1));
    QStringList expected;
    for (const QString& path : paths)
        expected.append(m_server.url(path));
    QCOMPARE(urls, expected);
}

void TstCaptureList::liveKeepsTheErrorExits()
{
    // --live must not change the error handling: a 404 still exits 2 with one error line and no
    // rows.
    const Run run = capture({u"list"_s, u"--live"_s, m_server.url(u"/no/such/page.html"_s)});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(u"404"_s) && run.err.count(u'\n') == 1, qPrintable(run.err));
}

void TstCaptureList::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList();
    // "lst" is not a command, so the run fails even though a page follows.
    QTest::newRow("unknown command") << QStringList{u"lst"_s, u"x"_s};
    QTest::newRow("list without page") << QStringList{u"list"_s};
    QTest::newRow("list with two pages") << QStringList{u"list"_s, u"a"_s, u"b"_s};
    // "--fast" is not an option of list.
    QTest::newRow("unknown option") << QStringList{u"list"_s, u"--fast"_s, u"a"_s};
}

void TstCaptureList::usageErrors()
{
    QFETCH(QStringList, args);
    const Run run = capture(args);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    // Either word is accepted, so the usage text and the unknown-argument message both pass.
    QVERIFY(run.err.contains(u"usage"_s) || run.err.contains(u"unknown"_s));
}

// Whatever a page puts in an address, its line shows its control characters
// percent-encoded (a terminal would act on them; an address cannot hold
// them raw) and everything else as it is: the column is the address.
void TstCaptureList::linesDecodeBackExactly_data()
{
    QTest::addColumn<QString>("value");   // the movie's address as the page writes it
    QTest::addColumn<QString>("printed"); // the end of its line
    QTest::newRow("escape sequence") << u"a\x1b[2J\x1b]0;owned\x07.swf"_s << u"/a%1B[2J%1B]0;owned%07.swf"_s;
    // Percent signs are left as they are, even the invalid %zz, so %20 is not re-encoded to %2520.
    QTest::newRow("percent as it is") << u"a%20b%zz.swf"_s << u"/a%20b%zz.swf"_s;
    // (The parser itself replaces C1 controls in a page; errorLinesCarryNoControlCharacters meets them.)
    QTest::newRow("delete and backspace") << u"a\x7f\x08.swf"_s << u"/a%7F%08.swf"_s;
    QTest::newRow("tab and line breaks") << u"a\tb\r\nc.swf"_s << u"/a%09b%0D%0Ac.swf"_s;
    // Spaces, brackets and non-ASCII characters stay raw; only controls are encoded.
    QTest::newRow("other text as it is") << u"动画 [1] é.swf"_s << u"/动画 [1] é.swf"_s;
}

void TstCaptureList::linesDecodeBackExactly()
{
    QFETCH(QString, value);
    QFETCH(QString, printed);
    const QString path = m_dir.filePath(u"controls.html"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // C0 controls as character references, so that the parser keeps what they
    // stand for (a reference to U+0080..U+009F would mean a Windows-1252 character).
    QString escaped;
    // Quote and ampersand are escaped as well, so the value survives inside the double-quoted
    // attribute; a tab, for example, is written as &#9;.
    for (QChar c : value)
        escaped += c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'"' || c == u'&' ? u"&#%1;"_s.arg(c.unicode())
                                                                                      : QString(c);
    file.write(u"<object><param name=\"movie\" value=\"%1\"></object>"_s.arg(escaped).toUtf8());
    file.close();

    const Run run = capture({u"list"_s, path});
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].endsWith(printed), qPrintable(lines[0]));
    // Every character on stdout must be a newline, a tab or a printable character: no other C0
    // control, no DEL and nothing in U+0080..U+009F.
    for (QChar c : run.out)
        QVERIFY2(c == u'\n' || c == u'\t' || (c.unicode() >= 0x20 && c.unicode() != 0x7F && (c.unicode() < 0x80 || c.unicode() > 0x9F)),
                 qPrintable(QString::number(c.unicode())));
    // The column is the address with its controls as %XX, which a percent-
    // encoded address means the same way.
    const QString address = lines[0].section(u'\t', 1);
    // Builds the expected address: the folder's encoded address, a slash, then the raw value with
    // each control replaced below.
    QString expected = QUrl::fromLocalFile(m_dir.path()).toString(QUrl::FullyEncoded) + u'/' + value;
    // c goes 0x00..0x1F, then jumps to 0x7F; its next value, 0x80, ends the loop. ESC (0x1B)
    // becomes "%1B" and BEL (0x07) becomes "%07".
    for (char16_t c = 0; c <= 0x7F; c = c == 0x1F ? 0x7F : c + 1)
        expected.replace(QChar(c), u"%"_s + QString::number(c, 16).toUpper().rightJustified(2, u'0'));
    QCOMPARE(address, expected);
}

void TstCaptureList::errorLinesCarryNoControlCharacters()
{
    // The missing file's name holds ESC and U+009B; the error line must show them as %1B and, for
    // U+009B, its UTF-8 bytes %C2%9B.
    const Run run = capture({u"list"_s, m_dir.filePath(u"no\x1b[2Jsuch\u009b.html"_s)});
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.contains(u"no%1B[2Jsuch%C2%9B.html"_s), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    // Neither raw control may reach stderr, where a terminal would act on it.
    QVERIFY(!run.err.contains(QChar(0x1b)));
    QVERIFY(!run.err.contains(QChar(0x9b)));
}

// A page's script errors and console messages are the page's business: the
// program's stderr stays empty when the program itself had no error.
void TstCaptureList::liveKeepsThePagesOwnErrors_data()
{
    QTest::addColumn<bool>("live");
    QTest::newRow("static") << false;
    QTest::newRow("live") << true;
}

void TstCaptureList::liveKeepsThePagesOwnErrors()
{
    QFETCH(bool, live);
    QStringList args{u"list"_s};
    if (live)
        args.append(u"--live"_s);
    args.append(m_server.url(u"/live/noisy.html"_s));
    const Run run = capture(args);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    // noisy.swf must be the only row, in both static and live mode.
    QVERIFY2(run.out.endsWith(u"\t"_s + m_server.url(u"/live/noisy.swf"_s) + u'\n'), qPrintable(run.out));
}

// A page labelled UTF-32 or UCS-4 is not read as such: the label is ignored
// and the page read as it would be without it.
void TstCaptureList::pageLabelledUtf32_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("header") << u"/utf32/header.html"_s;
    QTest::newRow("meta") << u"/utf32/meta.html"_s;
    // Header and meta labels disagree: the UCS-4 header label is ignored and the GBK meta label is
    // used.
    QTest::newRow("header UCS-4, meta GBK") << u"/utf32/ucs4.html"_s;
}

void TstCaptureList::pageLabelledUtf32()
{
    QFETCH(QString, path);
    const Run run = capture({u"list"_s, m_server.url(path)});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QString());
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1);
    // In every row the name must decode to 片头.swf, which only happens if the UTF-32/UCS-4 label
    // was not applied.
    QCOMPARE(lines[0].section(u'\t', 1), m_server.url(u"/utf32/片头.swf"_s));
}

// Defines main, which runs every private slot of the class in declaration order, without a GUI
// application.
QTEST_GUILESS_MAIN(TstCaptureList)
void TstCaptureList::rowsOfEachPageStayTogether_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("lines") << false;
    QTest::newRow("json") << true;
}

// Pages listed side by side write their rows as they find them: each page's
// rows must still come out together and in the page's order, and a failed
// page's line must not land inside another page's rows.
void TstCaptureList::rowsOfEachPageStayTogether()
{
    QFETCH(bool, json);
    constexpr int pages = 6;
    QStringList addresses;
    for (int page = 0; page < pages; ++page) {
        // Six /many pages, with /broken.html inserted after page 2, so the list holds seven
        // addresses, one per line.
        addresses << m_server.url(u"/many/%1.html"_s.arg(page));
        if (page == 2)
            addresses << m_server.url(u"/broken.html"_s);
    }
    const QString list = m_dir.filePath(u"many.txt"_s);
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(addresses.join(u'\n').toUtf8() + '\n');
    file.close();

    QStringList args{u"list"_s};
    if (json)
        args << u"--json"_s;
    // --jobs 3 fetches three pages at a time and --from reads the addresses from the list file.
    args << u"--jobs"_s << u"3"_s << u"--from"_s << list;
    const Run run = capture(args);
    // One failed page among several makes the run exit 1, unlike the 2 of a single unreadable
    // page.
    QCOMPARE(run.exitCode, 1); // the broken page
    const QRegularExpression movie(u"/many/p(\\d+)-(\\d+)\\.swf"_s);
    QList<int> blocks; // the page of each run of rows, in output order
    int expectedRow = 0;
    int errorLines = 0;
    for (const QString& line : run.out.split(u'\n', Qt::SkipEmptyParts)) {
        // In JSON mode a failure is a stdout line with an "error" key; it may come only before any
        // rows or just after a page's complete 20000 rows.
        if (json && line.contains(u"\"error\""_s)) {
            QVERIFY2(blocks.isEmpty() || expectedRow == manyRows, "an error line inside a page's rows");
            ++errorLines;
            continue;
        }
        // The pattern is not anchored, so it finds the address inside a plain row and inside a
        // JSON object alike.
        const QRegularExpressionMatch match = movie.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int page = match.captured(1).toInt();
        // A new page starts a run: the previous run must have reached 20000 rows and this page
        // must not have appeared before.
        if (blocks.isEmpty() || blocks.last() != page) {
            QVERIFY2(blocks.isEmpty() || expectedRow == manyRows, "a page's rows were broken off");
            QVERIFY2(!blocks.contains(page), "a page's rows came in two runs");
            blocks << page;
            expectedRow = 0;
        }
        // Within a run the row numbers must go 0, 1, 2… with none skipped or repeated.
        QCOMPARE(match.captured(2).toInt(), expectedRow);
        ++expectedRow;
    }
    // The last page's run must be complete too, and all six pages must each appear as exactly one
    // run.
    QCOMPARE(expectedRow, manyRows);
    QCOMPARE(blocks.size(), pages);
    // Plain mode writes the failure only to stderr, so stdout holds no error line.
    QCOMPARE(errorLines, json ? 1 : 0);
}

#include "tst_capturelist.moc"
