#include "platform/player/ruffleplayer.h"
#include "platform/player/jsstring.h"
#include "platform/player/enginepool.h"
#include "platform/player/moviefetch.h"
#include "platform/player/playertrace.h"
#include <QEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QOpenGLWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantMap>
#include <QWebEngineView>
#include <QWidget>

namespace zv {

namespace {

constexpr int kPollMs = 150;
// While a player's curtain is down (see Curtain), the page is asked more
// often, so the curtain does not delay the movie's first frame.
constexpr int kCoveredPollMs = 20;

// The name of the widget that has a player's window made for compositing.
constexpr char kCompositedMark[] = "zvCompositedWindow";

// Load numbers are unique across players, as engines pass between them.
thread_local quint64 nextLoadSerial = 0;

// A page draws only while it is shown, so a page passed on to another
// player (or window) still shows the last picture of its earlier movie when
// it is shown again, until it has drawn anew. The curtain covers the web
// view meanwhile, in the empty page's colour, and follows the player's size.
class Curtain final : public QWidget {
public:
    explicit Curtain(QWidget* player) : QWidget(player)
    {
        setObjectName(QStringLiteral("swfPreviewCurtain"));
        setAutoFillBackground(true);
        player->installEventFilter(this);
        hide();
    }

    void cover(const QColor& colour)
    {
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setGeometry(parentWidget()->rect());
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
};

} // namespace

RufflePlayer::RufflePlayer(QWidget* parent) : m_parent(parent), m_hasParent(parent != nullptr)
{
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &RufflePlayer::poll);
}

RufflePlayer::~RufflePlayer()
{
    // The window goes: a started engine, the player's own or the panel's idle
    // one, is kept for the next window.
    if (m_view) {
        m_poll.stop();
        disconnect(m_view->page(), nullptr, this, nullptr);
        keepAsSpare(m_view);
    }
    keepAsSpare(idleEngine());
    delete m_widget; // also the web view; nothing when the parent went first
}

QWidget* RufflePlayer::widget()
{
    return ensureWidget();
}

QWidget* RufflePlayer::ensureWidget()
{
    if (m_widget || m_widgetMade)
        return m_widget; // made, and gone with its parent when null
    if (m_hasParent && !m_parent)
        return nullptr; // the parent went before the widget was needed
    // Made on first need: a window lists many rows with a player each, and
    // every widget made in a shown window costs the window and the desktop
    // a round of work.
    m_widgetMade = true;
    m_widget = new QWidget(m_parent);
    m_widget->setObjectName(QStringLiteral("swfPreview"));
    m_widget->setGeometry(m_geometry);
    if (m_visibilitySet)
        m_widget->setVisible(m_visible);
    return m_widget;
}

QWidget* RufflePlayer::panel() const
{
    return m_widget ? m_widget->parentWidget() : m_parent.data();
}

QWebEngineView* RufflePlayer::idleEngine() const
{
    return idleEngineIn(panel());
}

bool RufflePlayer::siblingHasEngine() const
{
    QWidget* panel = this->panel();
    if (!panel)
        return false;
    for (QWebEngineView* v : panel->findChildren<QWebEngineView*>()) {
        if (v->parentWidget() != panel && v->parentWidget() != m_widget)
            return true; // under another player's widget
    }
    return false;
}

void RufflePlayer::requestEngine()
{
    if (m_view || m_enginePending || !m_widget)
        return;
    if (!idleEngine() && !hasSpareEngine() && siblingHasEngine()) {
        // The preview gives the next movie before it hides and stops the
        // player shown so far: that one's engine, idle once this handler is
        // done, serves this movie, where a new one would load the page and
        // start Ruffle again.
        m_enginePending = true;
        QMetaObject::invokeMethod(this, &RufflePlayer::engineDue, Qt::QueuedConnection);
        return;
    }
    acquireEngine();
}

void RufflePlayer::engineDue()
{
    m_enginePending = false;
    if (m_view || m_movie.isEmpty() || !m_widget)
        return;
    if (!isVisible() && !m_wantPlay)
        return; // not needed now; showing the player again takes one
    acquireEngine();
    if (m_pageBroken)
        setState(false, true, 0);
    else
        deliver();
    updatePolling();
}

void RufflePlayer::acquireEngine()
{
    if (m_view || !m_widget)
        return;
    auto* layout = qobject_cast<QVBoxLayout*>(m_widget->layout());
    if (!layout) {
        layout = new QVBoxLayout(m_widget);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    QWebEngineView* view = idleEngine();
    tracePlayer(view ? QStringLiteral("engine: the panel's idle one") : QStringLiteral("engine: a new view"));
    if (view) {
        // A sibling's engine, or one started ahead: no new page, no second
        // copy of the player in memory.
        setIdle(view, false);
        view->setParent(m_widget);
        layout->addWidget(view);
        view->show();
    } else {
        view = newEngine(m_widget);
        layout->addWidget(view);
    }
    m_view = view;
    if (pageUsed(view->page()))
        coverUntilRedrawn();
    const PageState state = pageState(view);
    m_pageReady = state == PageState::Ready;
    m_pageBroken = state == PageState::Broken;
    if (state == PageState::Loading)
        connect(view->page(), &QWebEnginePage::loadFinished, this, &RufflePlayer::onPageLoaded);
}

void RufflePlayer::releaseEngine()
{
    if (!m_view)
        return;
    m_poll.stop();
    QWebEngineView* view = m_view;
    m_view = nullptr;
    disconnect(view->page(), nullptr, this, nullptr);
    QWidget* panel = this->panel();
    if (panel && pageState(view) != PageState::Broken && !idleEngine()) {
        // Kept, without its movie, for the next player of the panel.
        unloadPage(view->page());
        setPageUsed(view->page(), true);
        if (m_widget->layout())
            m_widget->layout()->removeWidget(view);
        view->hide();
        view->setParent(panel);
        setIdle(view, true);
    } else {
        view->hide();
        view->deleteLater();
    }
    m_pageReady = false;
    m_pageBroken = false;
    uncover();
    setState(false, m_failed, 0);
}

void RufflePlayer::coverUntilRedrawn()
{
    if (!m_curtain)
        m_curtain = new Curtain(m_widget);
    static_cast<Curtain*>(m_curtain.data())->cover(m_view->page()->backgroundColor());
    m_poll.setInterval(kCoveredPollMs);
    tracePlayer(QStringLiteral("covered until the page has drawn again"));
}

void RufflePlayer::uncover()
{
    if (!m_curtain || m_curtain->isHidden())
        return;
    m_curtain->hide();
    m_poll.setInterval(kPollMs);
    tracePlayer(QStringLiteral("uncovered"));
}

void RufflePlayer::releaseIfIdle()
{
    // Hidden and stopped (or failed): the movie is loaded again the next
    // time it is shown, so the engine can serve another player meanwhile.
    if (m_view && !isVisible() && (!m_wantPlay || m_failed))
        releaseEngine();
}

void RufflePlayer::showMovieAgain()
{
    if (m_view || m_movie.isEmpty() || !m_widget)
        return;
    requestEngine();
    if (!m_view)
        return; // on its way: engineDue() delivers the movie
    deliver();
    updatePolling();
}

void RufflePlayer::onPageLoaded(bool ok)
{
    if (m_pageReady || m_pageBroken)
        return;
    if (!ok) {
        m_pageBroken = true;
        setState(false, true, 0);
        return;
    }
    m_pageReady = true;
    deliver();
}

void RufflePlayer::setMovie(const QString& url)
{
    tracePlayer(QStringLiteral("movie %1").arg(url));
    m_movie = url;
    m_loadSerial = ++nextLoadSerial;
    ++m_commandSerial;
    m_fetched = false;
    m_wantPlay = true; // play on load
    if (!ensureWidget())
        return;
    requestEngine();
    if (m_pageBroken) {
        setState(false, true, 0);
        return;
    }
    setState(true, false, 0);
    if (!m_fetch) {
        m_fetch = new MovieFetch(this);
        connect(m_fetch, &MovieFetch::finished, this, [this](const MovieFetch::Result& r) {
            onMovieFetched(r.url, r.localFile, r.status);
        });
    }
    m_fetch->start(url);
    updatePolling();
}

QString RufflePlayer::movie() const
{
    return m_movie;
}

void RufflePlayer::onMovieFetched(const QString& url, const QString& localFile, int status)
{
    if (url != m_movie)
        return;
    tracePlayer(QStringLiteral("fetched %1: %2").arg(url).arg(status));
    m_fetched = true;
    m_localFile = localFile;
    m_status = status;
    deliver();
}

void RufflePlayer::deliver()
{
    if (!m_view || !m_pageReady || !m_fetched)
        return;
    m_loadSerial = ++nextLoadSerial;
    ++m_commandSerial;
    if (m_wantPlay)
        setState(true, false, 0);
    else
        setState(false, false, 0);
    tracePlayer(QStringLiteral("handed to the page: %1").arg(m_movie));
    // The movie's own folder is readable only when its address is a file.
    const QUrl address(m_movie);
    const bool fromFile = address.isLocalFile();
    QString folder;
    if (fromFile) {
        folder = address.adjusted(QUrl::RemoveFilename | QUrl::RemoveQuery | QUrl::RemoveFragment)
                     .toString(QUrl::FullyEncoded);
    }
    grantMovie(m_view->page(), m_localFile, fromFile);
    run(QStringLiteral("zvLoad(%1, %2, %3, %4, %5, %6)")
            .arg(m_loadSerial)
            .arg(jsString(m_movie), jsString(m_localFile))
            .arg(m_status)
            .arg(m_wantPlay ? QStringLiteral("true") : QStringLiteral("false"), jsString(folder)));
}

void RufflePlayer::play()
{
    if (m_movie.isEmpty() || !m_widget)
        return; // no movie: nothing to play
    if (m_view && m_failed)
        return; // the error panel stays
    m_wantPlay = true;
    ++m_commandSerial;
    if (!m_view) {
        showMovieAgain(); // loads it from the start, playing
        return;
    }
    setState(true, false, m_ready);
    if (m_pageReady && m_fetched)
        run(QStringLiteral("zvPlay()"));
    updatePolling();
}

bool RufflePlayer::playing() const
{
    return m_playing;
}

void RufflePlayer::stopPlay()
{
    m_wantPlay = false;
    ++m_commandSerial;
    if (m_view) {
        setState(false, m_failed, m_ready);
        if (m_pageReady && m_fetched)
            run(QStringLiteral("zvStop()"));
    }
    releaseIfIdle();
    updatePolling();
}

void RufflePlayer::setVisible(bool visible)
{
    m_visibilitySet = true;
    m_visible = visible;
    if (!m_widget && (!visible || m_widgetMade))
        return; // hidden needs no widget yet; or the widget went with its parent
    if (!ensureWidget())
        return;
    m_widget->setVisible(visible);
    if (visible)
        showMovieAgain();
    else
        releaseIfIdle();
    updatePolling();
}

bool RufflePlayer::isVisible() const
{
    return m_widget && !m_widget->isHidden();
}

void RufflePlayer::setGeometry(const QRect& geometry)
{
    m_geometry = geometry;
    if (m_widget)
        m_widget->setGeometry(geometry);
}

QRect RufflePlayer::geometry() const
{
    if (m_widget)
        return m_widget->geometry();
    return m_widgetMade ? QRect() : m_geometry;
}

void RufflePlayer::setLeft(int px)
{
    setGeometry(QRect(QPoint(px, geometry().y()), geometry().size()));
}

void RufflePlayer::setTop(int px)
{
    setGeometry(QRect(QPoint(geometry().x(), px), geometry().size()));
}

void RufflePlayer::setWidth(int px)
{
    setGeometry(QRect(geometry().topLeft(), QSize(px, geometry().height())));
}

void RufflePlayer::setHeight(int px)
{
    setGeometry(QRect(geometry().topLeft(), QSize(geometry().width(), px)));
}

int RufflePlayer::left() const
{
    return geometry().x();
}

int RufflePlayer::top() const
{
    return geometry().y();
}

int RufflePlayer::width() const
{
    return geometry().width();
}

int RufflePlayer::height() const
{
    return geometry().height();
}

void RufflePlayer::run(const QString& script)
{
    if (m_view)
        m_view->page()->runJavaScript(script);
}

void RufflePlayer::poll()
{
    if (!m_view || !m_pageReady)
        return;
    const quint64 command = m_commandSerial;
    const quint64 load = m_loadSerial;
    QPointer<RufflePlayer> self(this);
    QPointer<QWebEngineView> view(m_view);
    m_view->page()->runJavaScript(QStringLiteral("zvState()"), [self, view, command, load](const QVariant& v) {
        // A page being destroyed calls with no value, from inside the
        // destructors of the view and the player: touch neither of them.
        if (!v.isValid())
            return;
        // Answers to a question asked before the last command, or by an
        // engine the player has given up, are stale.
        if (!self || !view || self->m_view != view)
            return;
        const QVariantMap state = v.toMap();
        if (state.value(QStringLiteral("redrawn")).toBool()) {
            setPageUsed(view->page(), false);
            self->uncover();
        }
        if (self->m_commandSerial != command || self->m_loadSerial != load)
            return;
        tracePlayer(QStringLiteral("state %1: %2").arg(load).arg(QString::fromUtf8(
                  QJsonDocument::fromVariant(state).toJson(QJsonDocument::Compact))));
        if (state.value(QStringLiteral("serial")).toULongLong() != load)
            return; // the page has not taken this movie yet
        const bool playing = state.value(QStringLiteral("playing")).toBool();
        if (playing)
            self->m_wantPlay = true; // started from Ruffle's own menu, when not by play()
        self->setState(playing, state.value(QStringLiteral("failed")).toBool(),
                       state.value(QStringLiteral("ready")).toInt());
        self->releaseIfIdle();
        self->updatePolling();
    });
}

void RufflePlayer::updatePolling()
{
    const bool wanted = m_view && !m_pageBroken && (isVisible() || m_playing);
    if (wanted && !m_poll.isActive())
        m_poll.start();
    else if (!wanted)
        m_poll.stop();
}

void RufflePlayer::setState(bool playing, bool failed, int ready)
{
    if (playing == m_playing && failed == m_failed && ready == m_ready)
        return;
    m_playing = playing;
    m_failed = failed;
    m_ready = ready;
    emit stateChanged();
}

std::unique_ptr<FlashPlayer> RufflePlayerFactory::create(QWidget* parent)
{
    return std::make_unique<RufflePlayer>(parent);
}

void RufflePlayerFactory::prepare(QWidget* panel)
{
    if (!panel)
        return;
    if (idleEngineIn(panel))
        return; // one is waiting already
    QWebEngineView* view = newEngine(panel);
    view->hide();
    setIdle(view, true);

    // A window that gets its first engine view after it was shown is made
    // anew when the engine draws through OpenGL (a new native window, never
    // painted), and the engine makes its drawing widget only once its page
    // has started, which may be after the window is shown: a hidden OpenGL
    // widget, made now, has the window composited from its first show, and
    // it stays the same native window throughout. An engine drawing in
    // software (useSoftwareEngineDrawing(), as the browser does) never has
    // the window composited: there the widget would only put every repaint of
    // the window through OpenGL, and the window keeps its native window and
    // stays drawn without it (checked on Xvfb, with and without a window
    // manager).
    if (engineDrawsThroughOpenGL() && canComposite()
        && !panel->window()->findChild<QOpenGLWidget*>(QLatin1String(kCompositedMark))) {
        auto* mark = new QOpenGLWidget(panel);
        mark->setObjectName(QLatin1String(kCompositedMark));
        mark->setGeometry(0, 0, 1, 1);
        mark->hide();
    }
}

} // namespace zv
