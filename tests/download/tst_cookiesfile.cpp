/*
 * Tests the reader of Netscape cookie files. parseCookiesText turns text into Cookie records as of
 * a given time, readCookiesFile adds checks on the file itself, and cookieHeaderFor picks the
 * cookies for one address and joins them into a Cookie header. Every call gets the same fixed
 * `now`, so which cookies count as expired never depends on the clock. Error texts are checked for
 * the line they name, and they must never hold the cookie's name or value.
 */
#include "library/download/cookiesfile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zv;

namespace {

// The fixed clock: an expiry of 1000 is before it and is dropped, 1900000000 is after it and is
// kept, and the many rows with expiry 0 are kept as well.
constexpr qint64 now = 1'800'000'000;

// Flattens a cookie to name|value|domain|host-or-sub|path|secure-or-any|expiry, so one string
// comparison covers every field; the first row, for example, gives
// "sid|abc123|example.com|host|/|any|0".
QString describe(const Cookie& c)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7")
        .arg(QString::fromUtf8(c.name), QString::fromUtf8(c.value), c.domain,
             c.hostOnly ? QStringLiteral("host") : QStringLiteral("sub"), c.path,
             c.secure ? QStringLiteral("secure") : QStringLiteral("any"))
        .arg(c.expires);
}

} // namespace

class TestCookiesFile : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected"); // describe() of each cookie, in order
        QTest::newRow("curl's header and one cookie")
            << QByteArray("# Netscape HTTP Cookie File\n# https://curl.se/docs/http-cookies.html\n\n"
                          "example.com\tFALSE\t/\tFALSE\t0\tsid\tabc123\n")
            << QStringList{"sid|abc123|example.com|host|/|any|0"};
        // The leading dot is dropped and the domain is lower-cased: ".Example.COM" becomes
        // "example.com", marked sub.
        QTest::newRow("leading dot: subdomains")
            << QByteArray(".Example.COM\tTRUE\t/games\tTRUE\t1900000000\tsid\tv\n")
            << QStringList{"sid|v|example.com|sub|/games|secure|1900000000"};
        // The TRUE flag alone makes the cookie apply to subdomains, even without a leading dot.
        QTest::newRow("subdomain flag without dot")
            << QByteArray("example.com\tTRUE\t/\tFALSE\t0\ta\tb\n")
            << QStringList{"a|b|example.com|sub|/|any|0"};
        // A line that starts with "#HttpOnly_" is a cookie, not a comment; the prefix is stripped
        // before the domain is read.
        QTest::newRow("HttpOnly prefix") << QByteArray("#HttpOnly_.example.com\tTRUE\t/\tFALSE\t0\tlogin\tyes\n")
                                         << QStringList{"login|yes|example.com|sub|/|any|0"};
        QTest::newRow("CRLF line ends") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\ta\t1\r\nexample.org\tFALSE\t/\tFALSE\t0\tb\t2\r\n")
                                        << QStringList{"a|1|example.com|host|/|any|0", "b|2|example.org|host|/|any|0"};
        QTest::newRow("no final newline") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\ta\t1")
                                          << QStringList{"a|1|example.com|host|/|any|0"};
        // Only six fields: the missing seventh is read as an empty value, not as an error.
        QTest::newRow("six fields: empty value") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tflag\n")
                                                 << QStringList{"flag||example.com|host|/|any|0"};
        QTest::newRow("lower-case flags") << QByteArray("example.com\tfalse\t/\ttrue\t0\ta\tb\n")
                                          << QStringList{"a|b|example.com|host|/|secure|0"};
        QTest::newRow("value with = and spaces") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tq\ta=b c==\n")
                                                 << QStringList{"q|a=b c==|example.com|host|/|any|0"};
        // The cookie that expired at 1000 is left out silently, so the file still parses.
        QTest::newRow("expired left out")
            << QByteArray("example.com\tFALSE\t/\tFALSE\t1000\told\t1\nexample.com\tFALSE\t/\tFALSE\t1900000000\tnew\t2\n")
            << QStringList{"new|2|example.com|host|/|any|1900000000"};
        QTest::newRow("ip address host") << QByteArray("127.0.0.1\tFALSE\t/\tFALSE\t0\ta\tb\n")
                                         << QStringList{"a|b|127.0.0.1|host|/|any|0"};
        QTest::newRow("only comments") << QByteArray("# nothing\n#\n") << QStringList{};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void parse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        QString error;
        const std::optional<QList<Cookie>> cookies = parseCookiesText(text, now, error);
        // A file that is empty or holds only comments gives an empty list, not a failure.
        QVERIFY2(cookies, qPrintable(error));
        QStringList got;
        for (const Cookie& c : *cookies)
            got << describe(c);
        QCOMPARE(got, expected);
    }

    // A bad line fails the file, and the error names the line and never the
    // cookie's name or value.
    void badLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("errorPart");
        // Every row uses the names secretname and secretvalue, so the check that the error lacks
        // "secret" catches a leak of either one.
        QTest::newRow("spaces, not tabs") << QByteArray("example.com FALSE / FALSE 0 secretname secretvalue") << "fields";
        QTest::newRow("eight fields") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tsecretname\tsecretvalue\textra") << "8 fields";
        QTest::newRow("bad subdomain flag") << QByteArray("example.com\tYES\t/\tFALSE\t0\tsecretname\tsecretvalue") << "subdomains";
        QTest::newRow("bad secure flag") << QByteArray("example.com\tFALSE\t/\t1\t0\tsecretname\tsecretvalue") << "secure";
        QTest::newRow("bad expiry") << QByteArray("example.com\tFALSE\t/\tFALSE\tsoon\tsecretname\tsecretvalue") << "expiry";
        QTest::newRow("negative expiry") << QByteArray("example.com\tFALSE\t/\tFALSE\t-5\tsecretname\tsecretvalue") << "expiry";
        QTest::newRow("relative path") << QByteArray("example.com\tFALSE\tgames\tFALSE\t0\tsecretname\tsecretvalue") << "path";
        QTest::newRow("empty domain") << QByteArray("\tFALSE\t/\tFALSE\t0\tsecretname\tsecretvalue") << "domain";
        QTest::newRow("empty name") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\t\tsecretvalue") << "no name";
        // ';' would end the value inside a Cookie header, and CR or ESC are control bytes; all
        // three fail as "value".
        QTest::newRow("semicolon in value") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tsecretname\tsecret;value") << "value";
        QTest::newRow("escape in value") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tsecretname\tsecret\x1bvalue") << "value";
        QTest::newRow("header injection") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tsecretname\tsecret\rX-Evil: 1") << "value";
        QTest::newRow("equals in name") << QByteArray("example.com\tFALSE\t/\tFALSE\t0\tsecret=name\tsecretvalue") << "name";
    }
    void badLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, errorPart);
        QString error;
        const QByteArray text = "# Netscape HTTP Cookie File\nexample.org\tFALSE\t/\tFALSE\t0\tgood\t1\n" + line + "\n";
        QVERIFY(!parseCookiesText(text, now, error));
        QVERIFY2(error.startsWith(QStringLiteral("line 3: ")), qPrintable(error));
        QVERIFY2(error.contains(errorPart), qPrintable(error));
        QVERIFY2(!error.contains(QStringLiteral("secret")), qPrintable(error));
    }

    void limits()
    {
        // Tight limits: 2 cookies, 100 bytes a line, 1000 bytes a file.
        CookiesFileLimits small;
        small.maxCookies = 2;
        small.maxLineBytes = 100;
        small.maxBytes = 1000;
        QString error;
        const QByteArray one = "example.com\tFALSE\t/\tFALSE\t0\ta\tb\n";
        QVERIFY(parseCookiesText(one + one, now, error, small));
        // Each line is 32 bytes, so three lines (96 bytes) pass the line and file limits and only
        // the count of 3 cookies fails.
        QVERIFY(!parseCookiesText(one + one + one, now, error, small));
        QVERIFY(error.contains(QStringLiteral("more than 2 cookies")));
        QVERIFY(!parseCookiesText("example.com\tFALSE\t/\tFALSE\t0\ta\t" + QByteArray(200, 'v') + "\n", now, error, small));
        QVERIFY(error.contains(QStringLiteral("line 1")));
        // A long comment counts too: a line is bounded whatever it holds.
        QVERIFY(!parseCookiesText("#" + QByteArray(200, 'c') + "\n", now, error, small));
        // 1001 bytes with no newline: over the 1000-byte file limit (and, as one line, over 100
        // bytes too).
        QVERIFY(!parseCookiesText(QByteArray(1001, '#'), now, error, small));
    }

    void readFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("ok");
        QTest::newRow("file") << "file" << true;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("folder") << "folder" << false;
        QTest::newRow("fifo") << "fifo" << false;
        QTest::newRow("too large") << "large" << false;
    }
    void readFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cookies.txt"));
        // Both kinds start with the same good line; "large" is then lengthened to one byte past
        // the default maxBytes, so only its size is wrong.
        if (kind == u"file" || kind == u"large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("example.com\tFALSE\t/\tFALSE\t0\ta\tb\n");
            if (kind == u"large")
                QVERIFY(file.resize(CookiesFileLimits{}.maxBytes + 1));
        } else if (kind == u"folder") {
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("cookies.txt")));
        } else if (kind == u"fifo") {
            // A FIFO with mode 0600 and no writer; the read must fail, or the test would wait for
            // a writer that never comes.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        }
        QString error;
        const std::optional<QList<Cookie>> cookies = readCookiesFile(path, now, error);
        QCOMPARE(bool(cookies), ok);
        if (ok) {
            QCOMPARE(cookies->size(), 1);
        } else {
            // Every kind of failure names the path in its error.
            QVERIFY2(error.contains(path), qPrintable(error));
        }
    }

    void cookieHeader_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("header");
        // Only the host-only and /games cookies match; the longer path comes first: "path=1;
        // host=1".
        QTest::newRow("host-only on its host") << "http://example.com/games/a.swf" << QByteArray("path=1; host=1");
        QTest::newRow("host-only not on a subdomain") << "http://www.example.com/a.swf" << QByteArray("sub=1");
        QTest::newRow("subdomain cookie on the domain") << "http://example.org/x" << QByteArray("sub=1");
        QTest::newRow("no other host") << "http://evil.com/a.swf" << QByteArray();
        // "badexample.org" ends with "example.org" but not with ".example.org", so the subdomain
        // cookie does not match it.
        QTest::newRow("no suffix without a dot") << "http://badexample.org/" << QByteArray();
        // /gamesx does not match the path /games: the prefix must end at a '/' or at the end of
        // the path.
        QTest::newRow("path prefix is not a path") << "http://example.com/gamesx/a" << QByteArray("host=1");
        // Over https the secure /games/ cookie joins, and the order is longest path first:
        // /games/, /games, then /.
        QTest::newRow("secure over https") << "https://example.com/games/a" << QByteArray("secure=1; path=1; host=1");
        // Only http and https addresses get any cookie.
        QTest::newRow("not a web address") << "ftp://example.com/games/a" << QByteArray();
    }
    void cookieHeader()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, header);
        QString error;
        const std::optional<QList<Cookie>> cookies = parseCookiesText(
            "example.com\tFALSE\t/\tFALSE\t0\thost\t1\n"
            ".example.org\tTRUE\t/\tFALSE\t0\tsub\t1\n"
            "www.example.com\tFALSE\t/\tFALSE\t0\tsub\t1\n"
            "example.com\tFALSE\t/games\tFALSE\t0\tpath\t1\n"
            "example.com\tFALSE\t/games/\tTRUE\t0\tsecure\t1\n",
            now, error);
        QVERIFY2(cookies, qPrintable(error));
        QCOMPARE(cookieHeaderFor(QUrl(url), *cookies, now), header);
    }
};

QTEST_GUILESS_MAIN(TestCookiesFile)
#include "tst_cookiesfile.moc"
