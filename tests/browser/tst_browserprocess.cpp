// The browser across processes: iexplore children on the private session bus,
// the shell window collection seen from this process, the document served
// only inside its own process, the menu entry chosen over the bus, and the
// application object starting a new browser process.
#include "platform/browser/browserautomation.h"
#include "browser/browsermainwindow.h"
#include "platform/browser/dbusshellwindows.h"
#include "platform/browser/livedocument.h"
#include "platform/browser/ruffleassets.h"
#include "browser/windowservice.h"
#include "browsertestsupport.h"
#include "support/privatebus.h"
#include "platform/desktop/dbusdesktop.h"
#include "platform/desktop/desktoppublisher.h"
#include "zorvane/common/runtimeerror.h"
#include <QApplication>
#include <QDBusInterface>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QWebEngineProfile>
#include <QtTest>
#include <csignal>
#include <cstdio>

using namespace zv;

namespace {

// Eight elements are in the markup and the script appends a ninth EMBED with src later.swf.
// documentIsServedOnlyInItsOwnProcess expects that ninth element, so the document it reads must
// reflect the live DOM.
const char flashPage[] = R"(<html><head><title>Flash page</title></head><body>
<object classid="clsid:D27CDB6E-AE6D-11cf-96B8-444553540000"><param name="movie" value="m.swf">
<embed src="m.swf"></object>
<script>var e = document.createElement('embed'); e.src = 'later.swf'; document.body.appendChild(e);</script>
</body></html>)";

// Run as the menu entry's page. It reads the document the menu was chosen on through
// external.menuArguments and records its URL and title, giving the line "url|title".
const char menuPage[] = R"(<script>
var doc = external.menuArguments.document;
new ActiveXObject("ZvTest.Recorder").Record(doc.URL, doc.title);
</script>)";

// Assumes every window from the collection is a DbusBrowserWindow; it returns the first one with
// the given pid, or nullptr.
std::shared_ptr<BrowserWindow> windowOf(const QList<std::shared_ptr<BrowserWindow>>& windows, qint64 pid)
{
    for (const auto& window : windows)
        if (static_cast<DbusBrowserWindow*>(window.get())->pid() == pid)
            return window;
    return nullptr;
}

} // namespace

class TstBrowserProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void collectionListsTheOtherProcessWindow();
    void documentIsServedOnlyInItsOwnProcess();
    void menuEntryChosenOverTheBusRunsItsPage();
    void applicationObjectStartsANewBrowserProcess();
    void eachCommandLineAddressGetsAProcess();

private:
    std::shared_ptr<BrowserWindow> waitForWindow(qint64 pid, const QString& url);

    QTemporaryDir m_dir;
    QString m_program;
    QString m_pageUrl;
    QString m_record;
    QProcess m_child;
    // Pids of browser processes started outside m_child; cleanupTestCase sends each a SIGTERM.
    QList<qint64> m_detached;
    // This process is a browser process too, with one window.
    std::unique_ptr<DesktopPublisher> m_desktop;
    std::unique_ptr<BrowserWindowService> m_service;
    QWebEngineProfile* m_profile = nullptr;
    BrowserMainWindow* m_window = nullptr;
};

// The hive, the recorder registration and ZV_TEST_RECORD are set before the child starts, because
// the child inherits the environment at start. The page name contains a space, so m_pageUrl
// carries it percent-encoded, and every URL compared below uses the same FullyEncoded form.
void TstBrowserProcess::initTestCase()
{
    QVERIFY(m_dir.isValid());
    test::usePrivateHive(m_dir); // inherited by the browser processes
    QVERIFY(test::registerRecorder());
    m_record = m_dir.filePath(QStringLiteral("record.txt"));
    qputenv("ZV_TEST_RECORD", QFile::encodeName(m_record));
    const QString menu = m_dir.filePath(QStringLiteral("zorvane.htm"));
    QVERIFY(test::writeFile(menu, menuPage));
    RegistryHive hive;
    QVERIFY(test::addMenuEntry(hive, QStringLiteral("Zorvane下载Flash"), menu));

    const QString page = m_dir.filePath(QStringLiteral("flash page.html"));
    QVERIFY(test::writeFile(page, flashPage));
    m_pageUrl = QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded);

    m_program = browserProgramIn(qEnvironmentVariable("ZV_BIN_DIR"));
    QVERIFY2(QFileInfo(m_program).isExecutable(), qPrintable(m_program));
    // Only the child's stderr is forwarded.
    m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_child.start(m_program, {page});
    QVERIFY(m_child.waitForStarted());

    m_desktop = std::make_unique<DesktopPublisher>();
    // Publishes this process's windows on the session bus, which main has made private. A window's
    // handle is looked up through m_desktop.
    m_service = std::make_unique<BrowserWindowService>(QDBusConnection::sessionBus(), [this](QWidget* w) {
        return m_desktop->handleFor(w);
    });
    QVERIFY(m_service->isPublished());
    m_profile = new QWebEngineProfile(this);
    QVERIFY(preparePlayerProfile(m_profile));
    m_window = new BrowserMainWindow(BrowserEnvironment{nullptr, nullptr, {}, m_profile, {}});
    // Closing must not delete the window; cleanupTestCase deletes it.
    m_window->setAttribute(Qt::WA_DeleteOnClose, false);
    m_service->addWindow(m_window);
    // The spy is attached before navigate so the loadFinished signal cannot be missed.
    QSignalSpy loaded(m_window->page(), &QWebEnginePage::loadFinished);
    m_window->navigate(QUrl::fromLocalFile(page));
    m_window->show();
    QVERIFY(loaded.wait(20000));
}

// Detached processes get SIGTERM. m_child gets terminate and, after 5 s without exiting, kill.
void TstBrowserProcess::cleanupTestCase()
{
    for (qint64 pid : m_detached)
        ::kill(pid_t(pid), SIGTERM);
    if (m_child.state() != QProcess::NotRunning) {
        m_child.terminate();
        if (!m_child.waitForFinished(5000))
            m_child.kill();
    }
    delete m_window;
}

// Polls a fresh collection for up to 30 s until a window of the given pid shows exactly the given
// URL; it returns nullptr on timeout.
std::shared_ptr<BrowserWindow> TstBrowserProcess::waitForWindow(qint64 pid, const QString& url)
{
    DbusShellWindows shell(QDBusConnection::sessionBus());
    std::shared_ptr<BrowserWindow> found;
    const bool ok = QTest::qWaitFor(
        [&] {
            found = windowOf(shell.windows(), pid);
            return found && found->locationUrl() == url;
        },
        30000);
    return ok ? found : nullptr;
}

void TstBrowserProcess::collectionListsTheOtherProcessWindow()
{
    const auto window = waitForWindow(m_child.processId(), m_pageUrl);
    QVERIFY(window);
    QCOMPARE(QFileInfo(window->fullName()).canonicalFilePath(), QFileInfo(m_program).canonicalFilePath());
    QVERIFY(window->fullName().endsWith(QLatin1String("/iexplore")));

    // The handle is the one the desktop knows the window by.
    DbusDesktop desktop;
    WindowHandle handle = 0;
    QVERIFY(QTest::qWaitFor([&] {
        for (const TopLevelWindow& top : desktop.windowsInZOrder())
            if (top.taskId == m_child.processId())
                handle = top.handle;
        return handle != 0;
    }, 10000));
    QCOMPARE(window->hwnd(), handle);

    // Both browser processes, in a stable order (by process, then window).
    DbusShellWindows shell(QDBusConnection::sessionBus());
    const auto all = shell.windows();
    // Exactly two windows, this process's and the child's. This holds because QtTest runs slots in
    // declaration order, so this check runs before the later tests start more browser processes.
    QCOMPARE(all.size(), 2);
    QList<qint64> pids;
    for (const auto& w : all)
        pids << static_cast<DbusBrowserWindow*>(w.get())->pid();
    QList<qint64> sorted = pids;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(pids, sorted);
    QVERIFY(pids.contains(QCoreApplication::applicationPid()));
    // A second call must list the same object paths in the same order.
    const auto again = shell.windows();
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(static_cast<DbusBrowserWindow*>(again[i].get())->path(),
                 static_cast<DbusBrowserWindow*>(all[i].get())->path());
}

void TstBrowserProcess::documentIsServedOnlyInItsOwnProcess()
{
    const auto remote = waitForWindow(m_child.processId(), m_pageUrl);
    QVERIFY(remote);
    // The child's window is only a proxy here, so asking it for the document throws.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, remote->document());

    // This process's window: read as the library loaded into a browser reads it.
    const auto local = waitForWindow(QCoreApplication::applicationPid(), m_pageUrl);
    QVERIFY(local);
    QCOMPARE(local->fullName(), QCoreApplication::applicationFilePath());
    QCOMPARE(local->hwnd(), m_desktop->handleFor(m_window));
    const auto doc = local->document();
    QVERIFY(doc);
    QStringList tags;
    // Index 4 is the OBJECT and index 8 is the EMBED added by the page's script.
    for (int i = 0; i < doc->allLength(); ++i)
        tags << doc->tagName(i);
    QCOMPARE(tags, (QStringList{"HTML", "HEAD", "TITLE", "BODY", "OBJECT", "PARAM", "EMBED", "SCRIPT", "EMBED"}));
    QVERIFY(doc->innerHTML(4).contains(QLatin1String("<embed src=\"m.swf\">")));
    QCOMPARE(doc->src(8), QStringLiteral("later.swf"));
    QCOMPARE(doc->location(), m_pageUrl);
}

void TstBrowserProcess::menuEntryChosenOverTheBusRunsItsPage()
{
    QVERIFY(waitForWindow(m_child.processId(), m_pageUrl));
    // The child's own bus service, with window path 1, is used directly to reach its window.
    QDBusInterface window(browserbus::serviceName(m_child.processId()), browserbus::windowPath(1),
                          QString::fromLatin1(browserbus::windowInterface));
    QVERIFY(window.isValid());
    QTRY_COMPARE_WITH_TIMEOUT(window.property("LocationName").toString(), QStringLiteral("Flash page"), 20000);
    const QDBusReply<QStringList> entries = window.call(QStringLiteral("MenuExtensions"));
    QCOMPARE(entries.value(), QStringList{"Zorvane下载Flash"});
    // An unknown entry name returns false. The known name runs menuPage inside the child, whose
    // Record call appends one line to m_record.
    const QDBusReply<bool> none = window.call(QStringLiteral("InvokeMenuExtension"), QStringLiteral("Nothing"));
    QCOMPARE(none.value(), false);
    const QDBusReply<bool> chosen = window.call(QStringLiteral("InvokeMenuExtension"), QStringLiteral("Zorvane下载Flash"));
    QCOMPARE(chosen.value(), true);
    QTRY_COMPARE_WITH_TIMEOUT(test::recorded(m_record), QStringList{m_pageUrl + QStringLiteral("|Flash page")}, 20000);
}

void TstBrowserProcess::applicationObjectStartsANewBrowserProcess()
{
    const QString page = m_dir.filePath(QStringLiteral("second.html"));
    QVERIFY(test::writeFile(page, "<html><head><title>Second</title></head></html>"));
    const QString url = QUrl::fromLocalFile(page).toString(QUrl::FullyEncoded);

    BrowserAutomationStandIn automation(m_program);
    auto application = automation.createApplication();
    application->navigate(url);
    application->setVisible(true);
    // The pid is added to m_detached before the remaining checks, so cleanup stops the process
    // even if a later check fails.
    const qint64 pid = static_cast<ProcessBrowserApplication*>(application.get())->processId();
    QVERIFY(pid > 0);
    m_detached << pid;
    QVERIFY(pid != m_child.processId());
    const auto window = waitForWindow(pid, url);
    QVERIFY(window);
    QVERIFY(window->fullName().endsWith(QLatin1String("/iexplore")));

    // Navigate on the shown object goes to that window.
    const QString third = QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("flash page.html"))).toString(QUrl::FullyEncoded);
    application->navigate(third);
    QVERIFY(waitForWindow(pid, third));

    // A program path that does not exist must make createApplication throw.
    BrowserAutomationStandIn missing(m_dir.filePath(QStringLiteral("no-such-browser")));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, missing.createApplication());
}

void TstBrowserProcess::eachCommandLineAddressGetsAProcess()
{
    const QString first = m_dir.filePath(QStringLiteral("one.html"));
    const QString second = m_dir.filePath(QStringLiteral("two.html"));
    QVERIFY(test::writeFile(first, "<title>one</title>"));
    QVERIFY(test::writeFile(second, "<title>two</title>"));
    QProcess browser;
    // One address is a plain path and the other a file URL. The started process must keep the
    // first, and the second must appear under another pid.
    browser.start(m_program, {first, QUrl::fromLocalFile(second).toString()});
    QVERIFY(browser.waitForStarted());
    const QString secondUrl = QUrl::fromLocalFile(second).toString(QUrl::FullyEncoded);
    DbusShellWindows shell(QDBusConnection::sessionBus());
    qint64 other = 0;
    const bool found = QTest::qWaitFor([&] {
        for (const auto& window : shell.windows()) {
            const auto* w = static_cast<DbusBrowserWindow*>(window.get());
            if (window->locationUrl() == secondUrl)
                other = w->pid();
        }
        return other != 0;
    }, 30000);
    // The other pid is kept for cleanup before QVERIFY can end the test.
    if (other)
        m_detached << other;
    QVERIFY(found);
    QVERIFY(other != browser.processId());
    QVERIFY(waitForWindow(browser.processId(), QUrl::fromLocalFile(first).toString(QUrl::FullyEncoded)));
    browser.terminate();
    QVERIFY(browser.waitForFinished(10000));
}

// Both the private bus and registerRuffleScheme are set up before the QApplication exists. Without
// a running bus the test exits with 1 and prints the bus error.
int main(int argc, char** argv)
{
    // Its own session bus: the test counts the browser windows on the bus,
    // and other tests running beside it publish windows too.
    zv::test::PrivateBus bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "no private bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    registerRuffleScheme();
    QApplication app(argc, argv);
    TstBrowserProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_browserprocess.moc"
