// zorvane-capture-live: the command line with the page engine, for --live.
#include "capturelive.h"
#include "capturemain.h"
#include "platform/browser/livedocument.h"
#include "platform/browser/ruffleassets.h"
#include "platform/htmldocument/pageloader.h"
#include "zorvane/common/runtimeerror.h"
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <unistd.h>

namespace zv {

namespace {

// The engine gets 30 seconds to finish loading a page before openDocument gives up.
constexpr int loadTimeoutMs = 30000;

// A page whose own console messages (its script errors among them) stay
// inside: stderr is for this program's errors.
class QuietPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    // Every console message of the page is dropped, whatever its level.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}
};

// The live document together with the engine objects it reads from; the page
// goes before its profile.
class LiveSessionDocument : public Document {
public:
    LiveSessionDocument(std::unique_ptr<QWebEngineProfile> profile, std::unique_ptr<QWebEnginePage> page,
                        std::shared_ptr<LiveDocument> doc)
        : m_profile(std::move(profile)), m_page(std::move(page)), m_doc(std::move(doc))
    {
    }
    // The document goes first, then the page before the profile it was made on.
    ~LiveSessionDocument() override
    {
        m_doc.reset();
        m_page.reset();
        m_profile.reset();
    }
    int allLength() const override { return m_doc->allLength(); }
    QString tagName(int index) const override { return m_doc->tagName(index); }
    QString innerHTML(int index) const override { return m_doc->innerHTML(index); }
    QString src(int index) const override { return m_doc->src(index); }
    QString location() const override { return m_doc->location(); }
    QString baseHref() const override { return m_doc->baseHref(); }

private:
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    std::shared_ptr<LiveDocument> m_doc;
};

// The engine: Qt WebEngine with the Flash player.
class WebLiveEngine : public LiveEngine {
public:
    std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) override;
    std::shared_ptr<Document> openDocument(const QString& page, QString& error) override;
};

std::unique_ptr<QCoreApplication> WebLiveEngine::makeApplication(int& argc, char** argv)
{
    // With no platform chosen and no X or Wayland display, the offscreen platform lets the engine
    // run without a screen; a QT_QPA_PLATFORM already set is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine refuses to start its sandbox as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Set, and the scheme registered, before the QApplication is built, since the application
    // object is created last.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerRuffleScheme();
    return std::make_unique<QApplication>(argc, argv);
}

std::shared_ptr<Document> WebLiveEngine::openDocument(const QString& page, QString& error)
{
    // The page is loaded plainly first, so an unreadable page fails with the loader's error and
    // the engine loads the resolved location.
    const PageLoad load = loadPage(page);
    if (!load.ok()) {
        error = load.error;
        return nullptr;
    }
    const QString location = load.page->location;

    auto profile = std::make_unique<QWebEngineProfile>(); // off the record
    QString playerError;
    // Without the player files the page still shows, only without Flash.
    preparePlayerProfile(profile.get(), &playerError);
    auto webPage = std::make_unique<QuietPage>(profile.get());

    QEventLoop loop;
    bool finished = false;
    bool loaded = false;
    // loadFinished records the outcome and ends the wait; the timer quits the loop too, leaving
    // finished false.
    QObject::connect(webPage.get(), &QWebEnginePage::loadFinished, &loop, [&](bool ok) {
        finished = true;
        loaded = ok;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(loadTimeoutMs);
    webPage->load(QUrl(location));
    // The loop is entered only if the load has not already finished.
    if (!finished)
        loop.exec();
    // finished false means the time ran out; finished with ok false means the engine failed the
    // load.
    if (!finished || !loaded) {
        error = QStringLiteral("%1: %2").arg(page, finished ? QStringLiteral("the engine could not load the page")
                                                            : QStringLiteral("the engine did not load the page in time"));
        return nullptr;
    }
    try {
        // Profile and page move into the session document, which keeps them alive as long as the
        // document is read.
        std::shared_ptr<LiveDocument> doc = LiveDocument::take(webPage.get());
        return std::make_shared<LiveSessionDocument>(std::move(profile), std::move(webPage), std::move(doc));
    } catch (const RuntimeError& e) {
        error = QStringLiteral("%1: %2").arg(page, e.message());
        return nullptr;
    }
}

} // namespace

} // namespace zv

int main(int argc, char** argv)
{
    zv::WebLiveEngine engine;
    // The engine object lives on main's stack for the whole run.
    return zv::runCaptureProgram(argc, argv, &engine);
}
