// The cookies of Zorvane's own browser: its profile's store, mirrored in
// memory, gives a window of the browser's process the cookies its page set,
// and the window's download of a movie guarded by Referer and cookie
// succeeds only with them.
#include "platform/browser/browserbus.h"
#include "platform/browser/dbusshellwindows.h"
#include "platform/browser/livedocument.h"
#include "platform/browser/profilecookies.h"
#include "library/download/directdownload.h"
#include "fakes/scriptedmessageboxes.h"
#include "support/guardedmovie.h"
#include "support/testhttpserver.h"
#include "platform/transfer/qttransfer.h"
#include <QDBusConnection>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtTest>
#include <httplib.h>

using namespace zv;
using namespace zv::test;

namespace {

class NoView : public DownloadView {
public:
    void setPanel1(const QString&) override {}
    void setStatusTimerEnabled(bool) override {}
    bool exitRequested() const override { return false; }
};

// A top-level browser window of this process as the browser makes one: its
// serial as a property, its page in a web view.
struct LocalWindow {
    LocalWindow(QWebEngineProfile* profile, int serial)
    {
        widget.setProperty(browserbus::serialProperty, serial);
        auto* view = new QWebEngineView(&widget);
        page = new QWebEnginePage(profile, view);
        view->setPage(page);
    }
    bool load(const QUrl& url)
    {
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->load(url);
        return loaded.wait(30000) && loaded.first().first().toBool();
    }
    QWidget widget;
    QWebEnginePage* page = nullptr;
};

} // namespace

class TstProfileCookies : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void theWindowsDownloadSendsThePagesCookie_data();
    void theWindowsDownloadSendsThePagesCookie();
    void theMirrorFollowsTheStore();
    void aSourceOutlivesItsProfile();

private:
    TestHttpServer m_server;
    const QByteArray m_session = uniqueCookieValue();
    GuardedMovie m_guarded{"zvsess=" + m_session, "FWS-guarded"};
};

void TstProfileCookies::initTestCase()
{
    const std::string page = "<!DOCTYPE html><title>Members</title><embed src=\"/guarded/movie.swf\">";
    const std::string session = "zvsess=" + m_session.toStdString() + "; Path=/guarded; HttpOnly";
    m_server.server().Get("/members/page.html", [page, session](const httplib::Request& request,
                                                                httplib::Response& res) {
        if (request.has_param("login"))
            res.set_header("Set-Cookie", session);
        res.set_content(page, "text/html");
    });
    m_server.server().Get("/plain.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!DOCTYPE html><title>Plain</title>", "text/html");
    });
    m_guarded.serve(m_server.server(), "/guarded/movie.swf");
    QVERIFY(m_server.start());
}

void TstProfileCookies::theWindowsDownloadSendsThePagesCookie_data()
{
    QTest::addColumn<bool>("login");
    QTest::newRow("the page set its cookie") << true;
    QTest::newRow("no cookie set") << false;
}

void TstProfileCookies::theWindowsDownloadSendsThePagesCookie()
{
    QFETCH(bool, login);
    // As the browser starts: an off-the-record profile, followed at once.
    QWebEngineProfile profile;
    ProfileCookies* mirror = ProfileCookies::of(&profile);
    QVERIFY(mirror);
    QCOMPARE(ProfileCookies::of(&profile), mirror); // one per profile

    const int serial = 4100 + int(login);
    LocalWindow window(&profile, serial);
    const QString page = m_server.url(login ? QStringLiteral("/members/page.html?login=1")
                                            : QStringLiteral("/members/page.html"));
    QVERIFY(window.load(QUrl(page)));
    const QString movie = m_server.url(QStringLiteral("/guarded/movie.swf"));

    // The window as the library finds it among the browser's windows.
    DbusBrowserWindow found(QDBusConnection::sessionBus(), browserbus::serviceName(QCoreApplication::applicationPid()),
                            browserbus::windowPath(serial), QCoreApplication::applicationPid(), serial, 1000);
    const std::shared_ptr<const CookieSource> cookies = found.cookies();
    QVERIFY(cookies);
    if (login)
        QTRY_COMPARE_WITH_TIMEOUT(cookies->cookiesFor(movie).size(), 1, 10000);
    else
        QCOMPARE(cookies->cookiesFor(movie).size(), 0);
    // Not sent where the cookie's path does not reach.
    QCOMPARE(cookies->cookiesFor(m_server.url(QStringLiteral("/other/movie.swf"))).size(), 0);

    m_guarded.setReferer(page);
    const int servedBefore = m_guarded.seen().served;
    QTemporaryDir dir;
    QtTransfer transfer;
    ScriptedMessageBoxes boxes;
    NoView view;
    DirectDownload run(transfer, boxes, view);
    run.setPageAddress(page);
    run.setCookies(cookies);
    QCOMPARE(run.run({DownloadItem{QStringLiteral("m.swf"), movie}}, dir.path()), DownloadRunEnd::Normal);
    QCOMPARE(boxes.shown.size(), 1);
    if (login) {
        QCOMPARE(boxes.shown.first().text, QStringLiteral("下载完毕"));
        QFile saved(dir.filePath(QStringLiteral("m.swf")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("FWS-guarded"));
        QCOMPARE(m_guarded.seen().served, servedBefore + 1);
    } else {
        QCOMPARE(boxes.shown.first().text, QStringLiteral("文件m.swf下载不成功！\n"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("m.swf"))));
    }
}

// A cookie a script sets and then removes is followed both ways.
void TstProfileCookies::theMirrorFollowsTheStore()
{
    QWebEngineProfile profile;
    ProfileCookies* mirror = ProfileCookies::of(&profile);
    LocalWindow window(&profile, 4200);
    QVERIFY(window.load(QUrl(m_server.url(QStringLiteral("/plain.html")))));
    const QString address = m_server.url(QStringLiteral("/any/movie.swf"));
    runScriptAndWait(window.page, QStringLiteral("document.cookie = 'byscript=1; path=/'"), std::chrono::seconds(10));
    QTRY_COMPARE_WITH_TIMEOUT(mirror->cookiesFor(address).size(), 1, 10000);
    const Cookie cookie = mirror->cookiesFor(address).first();
    QCOMPARE(cookie.name, QByteArray("byscript"));
    QCOMPARE(cookie.value, QByteArray("1"));
    QCOMPARE(cookie.domain, QStringLiteral("127.0.0.1"));
    QVERIFY(cookie.hostOnly);
    // No SameSite named: Lax, as the engine treats it. The engine's store
    // reports no cookie's SameSite (QtWebEngine 6.4), so every cookie of it
    // is held as Lax, one named Strict too.
    QCOMPARE(cookie.sameSite, SameSite::Lax);
    runScriptAndWait(window.page, QStringLiteral("document.cookie = 'strict=1; path=/; SameSite=Strict'"),
                     std::chrono::seconds(10));
    QTRY_COMPARE_WITH_TIMEOUT(mirror->cookiesFor(address).size(), 2, 10000);
    for (const Cookie& held : mirror->cookiesFor(address))
        QVERIFY(held.sameSite != SameSite::None);
    // For a page of another site, neither goes.
    QCOMPARE(mirror->cookiesFor(address, QUrl(QStringLiteral("http://localhost/page.html"))).size(), 0);
    runScriptAndWait(window.page, QStringLiteral("document.cookie = 'strict=; path=/; max-age=0'"),
                     std::chrono::seconds(10));
    QTRY_COMPARE_WITH_TIMEOUT(mirror->cookiesFor(address).size(), 1, 10000);
    runScriptAndWait(window.page, QStringLiteral("document.cookie = 'byscript=2; path=/'"), std::chrono::seconds(10));
    QTRY_COMPARE_WITH_TIMEOUT(mirror->cookiesFor(address).value(0).value, QByteArray("2"), 10000);
    QCOMPARE(mirror->size(), 1);
    runScriptAndWait(window.page, QStringLiteral("document.cookie = 'byscript=; path=/; max-age=0'"),
                     std::chrono::seconds(10));
    QTRY_COMPARE_WITH_TIMEOUT(mirror->cookiesFor(address).size(), 0, 10000);
}

// The window may keep its page's cookies after the profile has gone.
void TstProfileCookies::aSourceOutlivesItsProfile()
{
    auto* profile = new QWebEngineProfile;
    const std::shared_ptr<const CookieSource> source = profileCookieSource(profile);
    QVERIFY(source);
    delete profile;
    QCOMPARE(source->cookiesFor(m_server.url(QStringLiteral("/guarded/movie.swf"))).size(), 0);
}

QTEST_MAIN(TstProfileCookies)
#include "tst_profilecookies.moc"
