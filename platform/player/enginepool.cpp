#include "platform/player/enginepool.h"
#include "platform/player/playeraccess.h"
#include "platform/player/playertrace.h"
#include "platform/player/rufflefiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

namespace zv {

namespace {

// Marks a web view waiting in a panel for the next player that needs one.
constexpr char kIdleEngine[] = "zvIdleEngine";

// Marks a page that showed a movie before it was passed on.
constexpr char kPageUsed[] = "zvPageUsed";

// The page's PageState.
constexpr char kPageState[] = "zvPageState";

// The number a player page is known by to the guard.
constexpr char kPageNumber[] = "zvPageNumber";

void setPageState(QWebEnginePage* page, PageState state)
{
    page->setProperty(kPageState, static_cast<int>(state));
}

PageState pageStateOf(const QWebEnginePage* page)
{
    return static_cast<PageState>(page->property(kPageState).toInt());
}

// The player pages' guard (see PlayerRequestGuard); null without Ruffle's
// files. Installed on the profile with it.
thread_local QPointer<PlayerRequestGuard> guard;

// The players' own profile: off the record (nothing written to disk) and free
// of scripts other components install on the default profile. Shared by all
// players of the process; it lives as long as the application object. Every
// request of its pages passes the guard.
QWebEngineProfile* playerProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        const QString folder = ruffleFolder();
        if (!folder.isEmpty()) {
            guard = new PlayerRequestGuard(QDir(folder).filePath(QString::fromLatin1(rufflePlayerPage)), profile);
            profile->setUrlRequestInterceptor(guard);
        }
    }
    return profile;
}

// The host page stays where it is: links the movie follows do not replace it
// (nor take the page to another file) and new windows are not opened.
class PlayerPage : public QWebEnginePage {
public:
    PlayerPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
        if (url.scheme() == QLatin1String("data"))
            return true;
        return guard && url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)
            == guard->pageUrl(0).adjusted(QUrl::RemoveQuery);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& m, int, const QString&) override
    {
        tracePlayer(QStringLiteral("page: ") + m);
    }
};

// A player's page, loading. The page starts Ruffle as soon as it is loaded.
QWebEnginePage* newPlayerPage()
{
    auto* page = new PlayerPage(playerProfile(), nullptr);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false); // sound plays on load
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    setPageState(page, PageState::Loading);
    tracePlayer(QStringLiteral("engine started"));
    // Connected before any player's handler, so players read the new state.
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [page](bool ok) {
        tracePlayer(QStringLiteral("page loaded: %1").arg(ok));
        if (pageStateOf(page) == PageState::Loading)
            setPageState(page, ok ? PageState::Ready : PageState::Broken);
    });
    const QString folder = ruffleFolder();
    if (folder.isEmpty()) {
        setPageState(page, PageState::Broken);
        page->setHtml(QStringLiteral("<p style='font:12px sans-serif'>Flash player files not found "
                                     "(ruffle/ruffle.js beside the program).</p>"));
        return page;
    }
    static int nextPageNumber = 0;
    const int number = ++nextPageNumber;
    page->setProperty(kPageNumber, number);
    QObject::connect(page, &QObject::destroyed, [number] {
        if (guard)
            guard->revoke(number);
    });
    page->load(guard ? guard->pageUrl(number)
                     : QUrl::fromLocalFile(QDir(folder).filePath(QString::fromLatin1(rufflePlayerPage))));
    return page;
}

// One engine's page outlives the windows of the process: the players of a
// window that goes leave it here, and the next window takes it, so its first
// movie finds the player page loaded and Ruffle started (its WebAssembly
// compiled and set up), which is most of the time to a first frame.
thread_local QPointer<QWebEnginePage> sparePage;

void dropSparePage()
{
    delete sparePage.data();
}

} // namespace

PageState pageState(const QWebEngineView* view)
{
    return pageStateOf(view->page());
}

bool keepAsSpare(QWebEngineView* view)
{
    if (sparePage || !view || pageState(view) != PageState::Ready)
        return false;
    QWebEnginePage* page = view->page();
    unloadPage(page);
    setPageUsed(page, true);
    page->setParent(nullptr);
    sparePage = page;
    delete view; // the page is no longer its child and stays
    // Gone before the engine's own clean-up, whether the program quits its
    // event loop or not.
    static const bool cleanUp = [] {
        qAddPostRoutine(dropSparePage);
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &dropSparePage);
        return true;
    }();
    (void)cleanUp;
    tracePlayer(QStringLiteral("engine kept for the next window"));
    return true;
}

bool hasSpareEngine()
{
    return !sparePage.isNull();
}

QWebEngineView* newEngine(QWidget* parent)
{
    QWebEnginePage* page = sparePage.data();
    sparePage = nullptr;
    if (page)
        tracePlayer(QStringLiteral("engine taken from an earlier window"));
    else
        page = newPlayerPage();
    auto* view = new QWebEngineView(parent);
    view->setContextMenuPolicy(Qt::NoContextMenu); // Ruffle shows its own menu
    view->setPage(page);
    page->setParent(view);
    return view;
}

QWebEngineView* idleEngineIn(const QWidget* panel)
{
    if (!panel)
        return nullptr;
    const auto views = panel->findChildren<QWebEngineView*>(Qt::FindDirectChildrenOnly);
    for (QWebEngineView* v : views) {
        if (v->property(kIdleEngine).toBool())
            return v;
    }
    return nullptr;
}

void setIdle(QWebEngineView* view, bool idle)
{
    view->setProperty(kIdleEngine, idle);
}

void unloadPage(QWebEnginePage* page)
{
    page->runJavaScript(QStringLiteral("zvUnload()"));
    if (guard)
        guard->revoke(page->property(kPageNumber).toInt());
}

void grantMovie(QWebEnginePage* page, const QString& localFile, bool fromFile)
{
    if (guard)
        guard->grant(page->property(kPageNumber).toInt(), localFile, fromFile);
}

bool pageUsed(const QWebEnginePage* page)
{
    return page->property(kPageUsed).toBool();
}

void setPageUsed(QWebEnginePage* page, bool used)
{
    page->setProperty(kPageUsed, used);
}

int refusedPlayerRequests()
{
    return guard ? guard->refusals() : 0;
}

} // namespace zv
