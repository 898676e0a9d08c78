// Which cookies a fetch sends: the cookie rules of the web (host-only or
// domain, path, secure, expiry), at the first address and after a redirect,
// for both transfers against a real server, and the rule itself for the
// addresses no local server can take (subdomains, https).
#include "support/testhttpserver.h"
#include "platform/transfer/cookiematch.h"
#include "platform/transfer/curltransfer.h"
#include "platform/transfer/qttransfer.h"

#include <QBuffer>
#include <QDateTime>
#include <QUrlQuery>
#include <QtTest>
#include <httplib.h>

#include <optional>

using zv::Cookie;
using zv::FetchContext;
using zv::FetchResult;

namespace {

// Every cookie is named zv with value 1, so the echoed header can be searched for zv=1. The rows
// sent without an expiry show that expires 0 counts as no expiry.
Cookie makeCookie(const QString& domain, bool hostOnly, const QString& path, bool secure = false, qint64 expires = 0)
{
    Cookie cookie;
    cookie.name = "zv";
    cookie.value = "1";
    cookie.domain = domain;
    cookie.hostOnly = hostOnly;
    cookie.path = path;
    cookie.secure = secure;
    cookie.expires = expires;
    return cookie;
}

const qint64 kPast = 1000;                                                  // 1970
// Computed once at start, so it stays ahead of the clock for the whole run.
const qint64 kFuture = QDateTime::currentSecsSinceEpoch() + 365 * 24 * 3600; // a year on

} // namespace

// Registered so that Cookie can be a test data column.
Q_DECLARE_METATYPE(Cookie)

class TstCookieMatch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void initTestCase();
    void sentByTheTransfer_data();
    void sentByTheTransfer();
    void rule_data();
    void rule();
    void keptToItsSite_data();
    void keptToItsSite();
    void sites_data();
    void sites();

private:
    zv::test::TestHttpServer m_server;
};

// Global data: every test function runs once with QtTransfer and once with CurlTransfer.
void TstCookieMatch::initTestCase_data()
{
    QTest::addColumn<bool>("curl");
    QTest::newRow("qt") << false;
    QTest::newRow("curl") << true;
}

void TstCookieMatch::initTestCase()
{
    // /redirect?to=ADDRESS answers 302 to it; anything else echoes the
    // request's Cookie and Referer headers.
    m_server.server().Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
        // Answers 302 to whatever the 'to' parameter holds, after httplib has decoded it.
        response.status = 302;
        response.set_header("Location", request.get_param_value("to"));
    });
    // The catch-all route answers every other path with exactly two lines, so the test can split
    // on the newline and read each header.
    m_server.server().Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("cookie=" + request.get_header_value("Cookie") + "\nreferer="
                                 + request.get_header_value("Referer"),
                             "text/plain");
    });
    QVERIFY(m_server.start());
}

void TstCookieMatch::sentByTheTransfer_data()
{
    QTest::addColumn<Cookie>("cookie");
    QTest::addColumn<QString>("host"); // the address's host; the path follows
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("redirectHost"); // empty: no redirect; else the path goes to this host after a 302
    QTest::addColumn<bool>("sent");

    // Two names of the same loopback server act as two hosts: a cookie set for one must not go to
    // the other.
    const QString ip = QStringLiteral("127.0.0.1");
    const QString name = QStringLiteral("localhost");
    QTest::newRow("host-only, its host") << makeCookie(ip, true, "/") << ip << "/m.swf" << QString() << true;
    QTest::newRow("host-only, another host") << makeCookie(name, true, "/") << ip << "/m.swf" << QString() << false;
    QTest::newRow("domain cookie, its own host") << makeCookie(name, false, "/") << name << "/m.swf" << QString()
                                                 << true;
    QTest::newRow("domain cookie, another host") << makeCookie(name, false, "/") << ip << "/m.swf" << QString()
                                                 << false;
    QTest::newRow("path, below it") << makeCookie(ip, true, "/a") << ip << "/a/m.swf" << QString() << true;
    QTest::newRow("path, itself") << makeCookie(ip, true, "/a") << ip << "/a" << QString() << true;
    // '/a' does not cover '/ab', because a path match needs a slash boundary.
    QTest::newRow("path, a longer name") << makeCookie(ip, true, "/a") << ip << "/ab/m.swf" << QString() << false;
    QTest::newRow("path, elsewhere") << makeCookie(ip, true, "/a/") << ip << "/b/m.swf" << QString() << false;
    // The test server is plain http, so a secure cookie is never sent.
    QTest::newRow("secure over http") << makeCookie(ip, true, "/", true) << ip << "/m.swf" << QString() << false;
    QTest::newRow("expired") << makeCookie(ip, true, "/", false, kPast) << ip << "/m.swf" << QString() << false;
    QTest::newRow("expires later") << makeCookie(ip, true, "/", false, kFuture) << ip << "/m.swf" << QString()
                                   << true;
    // Redirects: the cookie follows the rules at each address.
    QTest::newRow("redirect to another host") << makeCookie(ip, true, "/") << ip << "/m.swf" << name << false;
    // Only the redirect address is in the cookie's host. The final answer comes from localhost,
    // the cookie's own host, so it is sent there.
    QTest::newRow("redirect from another host to its own")
        << makeCookie(name, true, "/") << ip << "/m.swf" << name << true;
    // /redirect lies outside /a, but /a/m.swf lies inside it, so only the second request carries
    // the cookie.
    QTest::newRow("redirect into its path") << makeCookie(ip, true, "/a") << ip << "/a/m.swf" << ip << true;
}

void TstCookieMatch::sentByTheTransfer()
{
    QFETCH_GLOBAL(bool, curl);
    QFETCH(Cookie, cookie);
    QFETCH(QString, host);
    QFETCH(QString, path);
    QFETCH(QString, redirectHost);
    QFETCH(bool, sent);

    // Builds an http address on the test server's port from a host and a path, which may include a
    // query.
    auto at = [this](const QString& hostName, const QString& where) {
        return QStringLiteral("http://%1:%2%3").arg(hostName).arg(m_server.port()).arg(where);
    };
    QString address = at(host, path);
    if (!redirectHost.isEmpty()) {
        // Asked at the first host outside the cookie's path, answered at the
        // second inside it.
        QUrlQuery query;
        // The target is percent-encoded as the value of 'to', so its own ':', '/' and '?' don't
        // break the outer query.
        query.addQueryItem(QStringLiteral("to"), at(redirectHost, path));
        address = at(host, QStringLiteral("/redirect?") + query.toString(QUrl::FullyEncoded));
    }
    FetchContext context;
    // A fixed referer checks that it travels unchanged, including after a redirect.
    context.referer = QStringLiteral("http://page.test/dir/page.html");
    context.cookies = {cookie};

    // Only the chosen optional is constructed, and transfer points at it through the common
    // Transfer interface.
    std::optional<zv::QtTransfer> qt;
    std::optional<zv::CurlTransfer> curlTransfer;
    zv::Transfer* transfer = nullptr;
    if (curl)
        transfer = &curlTransfer.emplace();
    else
        transfer = &qt.emplace();
    QBuffer sink;
    sink.open(QIODevice::WriteOnly);
    const FetchResult result = transfer->fetch(address, sink, context);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.httpStatus, 200);
    const QList<QByteArray> lines = sink.data().split('\n');
    // Two lines means the echo route answered, not the redirect.
    QCOMPARE(lines.size(), 2);
    // The cookie line may be empty. Only whether zv=1 appears in it counts.
    QCOMPARE(lines[0].contains("zv=1"), sent);
    QCOMPARE(lines[1], QByteArray("referer=http://page.test/dir/page.html"));
    // The rule agrees with what travelled, at the address the fetch ended at.
    const QString finalAddress = at(redirectHost.isEmpty() ? host : redirectHost, path);
    // The rule is checked at the address the fetch ended at, not at the redirect address.
    QCOMPARE(zv::cookieMatches(cookie, QUrl(finalAddress), QDateTime::currentSecsSinceEpoch()), sent);
}

// Addresses a local server cannot serve: subdomains, https, other ports and other schemes.
void TstCookieMatch::rule_data()
{
    QTest::addColumn<Cookie>("cookie");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("matches");

    QTest::newRow("domain cookie, a subdomain") << makeCookie("example.test", false, "/")
                                                << "http://www.example.test/m.swf" << true;
    QTest::newRow("domain cookie, a deeper subdomain") << makeCookie("example.test", false, "/")
                                                       << "http://a.b.example.test/m.swf" << true;
    // A suffix match needs a dot boundary, so badexample.test is not a subdomain of example.test.
    QTest::newRow("domain cookie, a name that only ends alike") << makeCookie("example.test", false, "/")
                                                                << "http://badexample.test/m.swf" << false;
    QTest::newRow("domain cookie, the parent") << makeCookie("www.example.test", false, "/")
                                               << "http://example.test/m.swf" << false;
    QTest::newRow("host-only, a subdomain") << makeCookie("example.test", true, "/") << "http://www.example.test/m.swf"
                                            << false;
    QTest::newRow("leading dot ignored") << makeCookie(".example.test", false, "/") << "http://example.test/m.swf"
                                         << true;
    QTest::newRow("case of the host") << makeCookie("example.test", true, "/") << "http://EXAMPLE.test/m.swf" << true;
    QTest::newRow("an IP address has no subdomains") << makeCookie("0.0.1", false, "/") << "http://127.0.0.1/m.swf"
                                                     << false;
    QTest::newRow("secure over https") << makeCookie("example.test", true, "/", true) << "https://example.test/m.swf"
                                       << true;
    // Only http and https addresses match; file and ftp fail even when the domain is empty.
    QTest::newRow("a file address") << makeCookie("", true, "/") << "file:///tmp/m.swf" << false;
    QTest::newRow("ftp") << makeCookie("example.test", true, "/") << "ftp://example.test/m.swf" << false;
    QTest::newRow("port does not matter") << makeCookie("example.test", true, "/") << "http://example.test:8080/m.swf"
                                          << true;
    QTest::newRow("path with a trailing slash, its folder") << makeCookie("example.test", true, "/a/")
                                                            << "http://example.test/a/m.swf" << true;
    // '/a/' covers the folder's contents but not '/a' itself.
    QTest::newRow("path with a trailing slash, the folder without it") << makeCookie("example.test", true, "/a/")
                                                                       << "http://example.test/a" << false;
    // A URL with no path counts as requesting '/'.
    QTest::newRow("empty request path is /") << makeCookie("example.test", true, "/") << "http://example.test" << true;
}

// A cookie kept to its own site (SameSite Lax or Strict) goes with a
// request made for a page of another site only when it says None.
void TstCookieMatch::keptToItsSite_data()
{
    // SameSite values go through int because that is the column type; keptToItsSite casts them
    // back.
    QTest::addColumn<int>("sameSite");
    QTest::addColumn<QString>("page"); // the request is made for it; none: for no page
    QTest::addColumn<bool>("sent");
    const auto none = int(zv::SameSite::None);
    const auto lax = int(zv::SameSite::Lax);
    const auto strict = int(zv::SameSite::Strict);
    QTest::newRow("None, another site") << none << "https://other.test/page.html" << true;
    QTest::newRow("Lax, another site") << lax << "https://other.test/page.html" << false;
    QTest::newRow("Strict, another site") << strict << "https://other.test/page.html" << false;
    QTest::newRow("Lax, its site") << lax << "https://www.example.test/page.html" << true;
    QTest::newRow("Strict, its site") << strict << "https://example.test/" << true;
    // The scheme is part of the site, so an http page is another site for an https movie.
    QTest::newRow("Lax, its site over http") << lax << "http://www.example.test/page.html" << false;
    QTest::newRow("Lax, a page from a file") << lax << "file:///home/me/page.html" << false;
    // An empty page URL stands for no page at all, and the cookie goes.
    QTest::newRow("Lax, no page") << lax << "" << true;
}

void TstCookieMatch::keptToItsSite()
{
    QFETCH(int, sameSite);
    QFETCH(QString, page);
    QFETCH(bool, sent);
    Cookie cookie = makeCookie("example.test", false, "/");
    cookie.sameSite = zv::SameSite(sameSite);
    // The movie host is a subdomain of the domain cookie, so only SameSite decides the outcome.
    const QString movie = QStringLiteral("https://media.example.test/m.swf");
    QCOMPARE(zv::cookieMatches(cookie, QUrl(movie), QDateTime::currentSecsSinceEpoch(), QUrl(page)), sent);
    // cookiesFor must give the cookie exactly when cookieMatches does.
    QCOMPARE(zv::CookieList({cookie}).cookiesFor(movie, QUrl(page)).size(), sent ? 1 : 0);
}

// One site: the same scheme and the same name one label below the public
// suffix list's suffix; the host itself where there is no such name.
void TstCookieMatch::sites_data()
{
    // The suffix list holds some hosting suffixes, which makes two names under one of them two
    // separate sites.
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("two subdomains") << "https://a.example.com/x" << "https://b.example.com/y" << true;
    QTest::newRow("under a two-label suffix") << "https://example.co.uk/" << "https://www.example.co.uk/" << true;
    QTest::newRow("two names under co.uk") << "https://a.example.co.uk/" << "https://b.other.co.uk/" << false;
    QTest::newRow("two users of a hosting suffix") << "https://alice.github.io/" << "https://bob.github.io/" << false;
    QTest::newRow("http and https") << "http://example.com/" << "https://example.com/" << false;
    QTest::newRow("ports do not count") << "http://127.0.0.1:8080/" << "http://127.0.0.1:9090/" << true;
    QTest::newRow("two IP addresses") << "http://127.0.0.1/" << "http://127.0.0.2/" << false;
    QTest::newRow("localhost") << "http://localhost/" << "http://localhost:1/" << true;
    QTest::newRow("case") << "https://EXAMPLE.com/" << "https://www.example.com/" << true;
    // A Unicode name and its ASCII-compatible form must count as one site.
    QTest::newRow("an international name and its ASCII form")
        << QStringLiteral("https://www.例え.jp/") << "https://xn--r8jz45g.jp/" << true;
    QTest::newRow("a file and a site") << "file:///tmp/a.html" << "https://example.com/" << false;
}

void TstCookieMatch::sites()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    // Checked both ways round, because the relation must be symmetric.
    QCOMPARE(zv::sameSite(QUrl(a), QUrl(b)), same);
    QCOMPARE(zv::sameSite(QUrl(b), QUrl(a)), same);
}

void TstCookieMatch::rule()
{
    QFETCH(Cookie, cookie);
    QFETCH(QString, url);
    QFETCH(bool, matches);
    // The current time is passed in, so expiry is judged against the real clock.
    QCOMPARE(zv::cookieMatches(cookie, QUrl(url), QDateTime::currentSecsSinceEpoch()), matches);
    // A list gives the cookie for the address exactly when the rule does.
    QCOMPARE(zv::CookieList({cookie}).cookiesFor(url).size(), matches ? 1 : 0);
}

QTEST_MAIN(TstCookieMatch)
#include "tst_cookiematch.moc"
