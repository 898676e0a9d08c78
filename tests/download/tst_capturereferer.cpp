// zorvane-capture download with the page's Referer and the cookies of
// --load-cookies, saving here and handing over to a real aria2, against a
// server on 127.0.0.1 that gives its movie only to both; and a page that is
// itself shown only with its cookie.
#include "support/localports.h"
#include "support/programrun.h"
#include "support/testhttpserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <httplib.h>

namespace {

// Value of the session cookie for /guarded; the movie handler looks for "session=" followed by it,
// and guarded() checks that it never shows in the program's output.
constexpr char kCookieValue[] = "only-for-the-movie-42";
// Value of the member cookie for /members; the members' page answers only to it.
constexpr char kMemberValue[] = "only-for-the-members-page-7";
// Four fixed bytes and then 200 'm' bytes; a saved movie must equal this exactly.
const QByteArray kMovie = QByteArray("FWS\x0a", 4) + QByteArray(200, 'm');

// True only when the file opened, was truncated and took every byte.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, which never equals kMovie.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TstCaptureReferer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void guarded_data();
    void guarded();

private:
    zv::test::TestHttpServer m_server;
    QTemporaryDir m_files;
    QString m_program;
    // Started only when aria2c is on the PATH; its state decides whether the aria2 rows run or are
    // skipped.
    QProcess m_aria2;
    quint16 m_aria2Port = 0;
    QByteArray m_lastReferer;
};

void TstCaptureReferer::initTestCase()
{
    // An unset ZV_BIN_DIR gives "/zorvane-capture", which fails the check below.
    m_program = qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-capture");
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
    m_server.server().Get("/page.html", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<html><body><embed src=\"/guarded/movie.swf\"></body></html>", "text/html");
    });
    m_server.server().Get("/guarded/movie.swf", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string referer = request.get_header_value("Referer");
        // Two Referers are accepted: the page's own address on this server, or the fixed one that
        // the "given referer" rows pass with --referer.
        const bool refererOk = referer == m_server.url(QStringLiteral("/page.html")).toStdString()
            || referer == "https://given.example/here";
        // A substring search, so the session cookie may sit among other cookies in the header.
        const bool cookieOk = request.get_header_value("Cookie").find(std::string("session=") + kCookieValue)
            != std::string::npos;
        if (!refererOk || !cookieOk) {
            response.status = 403;
            response.set_content("no", "text/plain");
            return;
        }
        response.set_content(kMovie.constData(), size_t(kMovie.size()), "application/x-shockwave-flash");
    });
    // The members' page needs its cookie; the movie it names is open, and its
    // address is outside the cookie's path, so the cookie must not reach it.
    m_server.server().Get("/members/page.html", [](const httplib::Request& request, httplib::Response& response) {
        if (request.get_header_value("Cookie").find(std::string("member=") + kMemberValue) == std::string::npos) {
            response.status = 403;
            response.set_content("members only", "text/plain");
            return;
        }
        response.set_content("<html><body><embed src=\"/open/movie.swf\"></body></html>", "text/html");
    });
    m_server.server().Get("/open/movie.swf", [](const httplib::Request& request, httplib::Response& response) {
        // Any Cookie header at all gets a 400, so a member cookie that goes past /members makes
        // the run fail.
        if (request.has_header("Cookie")) {
            response.status = 400;
            response.set_content("a cookie of another path", "text/plain");
            return;
        }
        response.set_content(kMovie.constData(), size_t(kMovie.size()), "application/x-shockwave-flash");
    });
    QVERIFY(m_server.start());
    // Netscape cookie lines: domain, subdomain flag, path, secure flag, expiry, name and value.
    // members.txt holds only the cookie for the /members path.
    QVERIFY(writeFile(m_files.filePath(QStringLiteral("members.txt")),
                      QByteArray("127.0.0.1\tFALSE\t/members\tFALSE\t0\tmember\t") + kMemberValue + "\n"));
    QVERIFY(writeFile(m_files.filePath(QStringLiteral("cookies.txt")),
                      QByteArray("# Netscape HTTP Cookie File\n127.0.0.1\tFALSE\t/guarded\tFALSE\t0\tsession\t")
                          + kCookieValue + "\n.example.org\tTRUE\t/\tFALSE\t0\tother\tx\n"));
    // The name and value are right but the host is not, so the server must never see this cookie.
    QVERIFY(writeFile(m_files.filePath(QStringLiteral("elsewhere.txt")),
                      QByteArray("other.example\tFALSE\t/\tFALSE\t0\tsession\t") + kCookieValue + "\n"));

    if (!QStandardPaths::findExecutable(QStringLiteral("aria2c")).isEmpty()) {
        // aria2c is started on a free port, and then its RPC port is polled for up to 10 s,
        // because a started process may not be listening yet.
        m_aria2Port = zv::test::freeLocalPort();
        m_aria2.setStandardOutputFile(QProcess::nullDevice());
        m_aria2.start(QStringLiteral("aria2c"),
                      {QStringLiteral("--enable-rpc"), QStringLiteral("--rpc-listen-port=%1").arg(m_aria2Port),
                       QStringLiteral("--rpc-secret=referer-test"), QStringLiteral("--quiet=true"),
                       QStringLiteral("--stop-with-process=%1").arg(QCoreApplication::applicationPid())});
        QVERIFY(m_aria2.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(zv::test::localPortAnswers(m_aria2Port), 10000);
    }
}

void TstCaptureReferer::cleanupTestCase()
{
    // aria2c gets 10 s to end after terminate, and then it is killed.
    if (m_aria2.state() != QProcess::NotRunning) {
        m_aria2.terminate();
        if (!m_aria2.waitForFinished(10000))
            m_aria2.kill();
    }
}

// The movie arrives only with the page as Referer (or the one given) and the
// session cookie; a refusal names its status. The members' page itself is
// asked for with the cookies that match it, and only those: its movie, on
// another path, gets none. No cookie's value is ever printed.
void TstCaptureReferer::guarded_data()
{
    QTest::addColumn<bool>("aria2");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("cookies"); // a file of m_files, or none
    QTest::addColumn<QString>("referer");
    QTest::addColumn<int>("code");
    const QString moviePage = QStringLiteral("/page.html");
    for (const bool aria2 : {false, true}) {
        const char* how = aria2 ? "aria2: " : "here: ";
        // Expected exit codes: 0 when the movie is saved, 1 when the server refuses the movie.
        // Every row is added once saving here and once through aria2.
        QTest::addRow("%swith the cookie", how) << aria2 << moviePage << "cookies.txt" << "" << 0;
        QTest::addRow("%swithout cookies", how) << aria2 << moviePage << "" << "" << 1;
        QTest::addRow("%sa cookie of another host", how) << aria2 << moviePage << "elsewhere.txt" << "" << 1;
        QTest::addRow("%sthe given referer", how) << aria2 << moviePage << "cookies.txt" << "https://given.example/here" << 0;
        QTest::addRow("%sa referer the server refuses", how) << aria2 << moviePage << "cookies.txt" << "https://evil.example/" << 1;
    }
    const QString membersPage = QStringLiteral("/members/page.html");
    // The members' rows run only without aria2; a refused page ends with code 2, not the 1 of a
    // refused movie.
    QTest::newRow("members' page with its cookie") << false << membersPage << "members.txt" << "" << 0;
    QTest::newRow("members' page without cookies") << false << membersPage << "" << "" << 2;
    // The session cookie's path is /guarded, which does not match /members/page.html, so the page
    // is refused.
    QTest::newRow("members' page with the movie's cookie only") << false << membersPage << "cookies.txt" << "" << 2;
}

void TstCaptureReferer::guarded()
{
    QFETCH(bool, aria2);
    QFETCH(QString, page);
    QFETCH(QString, cookies);
    QFETCH(QString, referer);
    QFETCH(int, code);
    if (aria2 && m_aria2.state() != QProcess::Running)
        QSKIP("aria2c is not installed (Debian package aria2)");
    QTemporaryDir target;
    QStringList args{QStringLiteral("download")};
    if (aria2) {
        args << QStringLiteral("--aria2") << QStringLiteral("http://127.0.0.1:%1/jsonrpc").arg(m_aria2Port)
             << QStringLiteral("--aria2-secret-file")
             << m_files.filePath(QStringLiteral("secret"));
        // The secret file is written before the run; its text matches the --rpc-secret that aria2c
        // was started with.
        QVERIFY(writeFile(m_files.filePath(QStringLiteral("secret")), "referer-test\n"));
    }
    if (!cookies.isEmpty())
        args << QStringLiteral("--load-cookies") << m_files.filePath(cookies);
    if (!referer.isEmpty())
        args << QStringLiteral("--referer") << referer;
    // The page address and the target folder come last, after all options.
    args << m_server.url(page) << target.path();
    const zv::test::ProgramRun run = zv::test::runProgram(m_program, args);
    QVERIFY2(run.code == code, run.err.constData());
    // Both cookie values are searched for in stdout and stderr on every row, including rows where
    // the cookie was never loaded.
    for (const char* value : {kCookieValue, kMemberValue}) {
        QVERIFY(!run.out.contains(value));
        QVERIFY(!run.err.contains(value));
    }
    const QStringList files = QDir(target.path()).entryList(QDir::Files);
    if (code == 0) {
        QCOMPARE(files.size(), 1);
        QCOMPARE(readFile(target.filePath(files.first())), kMovie);
    } else {
        // Every failing row expects "403" in stderr, whether the movie or the members' page was
        // refused.
        QVERIFY2(run.err.contains("403"), run.err.constData());
        // The empty folder is checked only when saving here, not on the aria2 rows.
        if (!aria2)
            QVERIFY(files.isEmpty()); // the refusal's body is not saved as the movie
    }
}

QTEST_GUILESS_MAIN(TstCaptureReferer)
#include "tst_capturereferer.moc"
