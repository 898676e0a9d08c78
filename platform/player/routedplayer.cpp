/*
 * Plays a movie in Ruffle's page while answering the movie's requests from a PlayerResources. The
 * constructor loads page 0 of the player page in a shared profile whose interceptor is built once,
 * together with the profile, by routedProfile(). play() and onPageLoaded() both end in deliver(),
 * which hands the page a script only once the page is ready and a movie has been given. The page
 * then logs each request as a console message carrying the player's random token; RoutedPage
 * parses it and onRequest() passes it to the resources, whose answer goes back through zvAnswer. A
 * timer polls zvState() until the first frame is drawn or the movie fails.
 */
#include "platform/player/routedplayer.h"
#include "platform/player/jsstring.h"
#include "platform/player/playeraccess.h"
#include "platform/player/rufflefiles.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace zv {

namespace {

constexpr int kPollMs = 30;
// A request message holds at most a POST body of 256 KB in base64 and an
// address; a longer one is answered as failed.
constexpr qsizetype kMaxRequestMessage = 1024 * 1024;
constexpr qsizetype kMaxAddress = 64 * 1024;

void trace(const QString& what)
{
    static const bool on = qEnvironmentVariableIsSet("ZV_PLAYER_DEBUG");
    if (on)
        qDebug("routed player %lld: %s", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
               qPrintable(what.left(400)));
}

// Set by routedProfile() and read by RoutedPage and the constructor; it stays null when Ruffle's
// folder is missing.
thread_local QPointer<PlayerRequestGuard> routedGuard;

// The routed pages' own profile: off the record, and guarded so that its
// pages read Ruffle's files and nothing else (no network, no other file).
QWebEngineProfile* routedProfile()
{
    static QPointer<QWebEngineProfile> profile;
    // Made once and parented to the application, so every routed player shares one profile and one
    // interceptor.
    if (!profile) {
        profile = new QWebEngineProfile(QCoreApplication::instance());
        const QString folder = ruffleFolder();
        if (!folder.isEmpty()) {
            routedGuard = new PlayerRequestGuard(QDir(folder).filePath(QString::fromLatin1(rufflePlayerPage)), profile);
            routedGuard->setNetworkAllowed(false);
            profile->setUrlRequestInterceptor(routedGuard);
        }
    }
    return profile;
}

} // namespace

// The page stays where it is, opens no window, and passes its request
// messages to the player.
class RoutedPage final : public QWebEnginePage {
public:
    RoutedPage(RoutedPlayer* player, QObject* parent) : QWebEnginePage(routedProfile(), parent), m_player(player) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (!isMainFrame)
            return false;
        if (url.scheme() == QLatin1String("data"))
            return true; // the message page when Ruffle's files are missing
        // Any query is accepted, so a page number other than 0 still matches; without a guard
        // nothing but the data: message page may load.
        return routedGuard
            && url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)
            == routedGuard->pageUrl(0).adjusted(QUrl::RemoveQuery);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int,
                                  const QString&) override
    {
        if (!m_player)
            return;
        const QString prefix = QStringLiteral("zv-request ") + m_player->m_token + u' ';
        if (level == InfoMessageLevel && message.startsWith(prefix)) {
            // "ID JSON": the number first, so that a request whose rest is
            // unreadable still gets its (failed) answer.
            const qsizetype space = message.indexOf(u' ', prefix.size());
            bool ok = false;
            // For "zv-request TOKEN 7 {...}" the prefix is "zv-request TOKEN ", the next space
            // follows "7", and id is 7. With no space, or an id that is not a positive number, no
            // answer can be addressed, so the message is dropped rather than traced.
            const int id = space < 0 ? 0 : QStringView(message).sliced(prefix.size(), space - prefix.size()).toInt(&ok);
            if (ok && id > 0)
                m_player->onRequest(id, message.size() <= kMaxRequestMessage ? message.mid(space + 1).toUtf8() : QByteArray());
            return;
        }
        trace(QStringLiteral("page: ") + message);
    }

private:
    QPointer<RoutedPlayer> m_player;
};

RoutedPlayer::RoutedPlayer(PlayerResources& resources, QWidget* parent)
    : m_resources(resources)
{
    // Two random 64-bit numbers in base 36; console lines that lack this token are only traced,
    // never taken as requests.
    m_token = QString::number(QRandomGenerator::system()->generate64(), 36)
        + QString::number(QRandomGenerator::system()->generate64(), 36);
    m_view = new QWebEngineView(parent);
    m_view->setContextMenuPolicy(Qt::NoContextMenu); // Ruffle shows its own menu
    m_page = new RoutedPage(this, m_view);
    QWebEngineSettings* s = m_page->settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    m_view->setPage(m_page);
    connect(m_page, &QWebEnginePage::loadFinished, this, &RoutedPlayer::onPageLoaded);
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &RoutedPlayer::poll);

    const QString folder = ruffleFolder();
    if (folder.isEmpty() || !routedGuard) {
        m_pageBroken = true;
        m_page->setHtml(QStringLiteral("<p style='font:12px sans-serif'>Flash player files not found "
                                       "(ruffle/ruffle.js beside the program).</p>"));
        return;
    }
    // The guard's page address with page=0; the guard holds no grant for that number.
    m_page->load(routedGuard->pageUrl(0));
}

RoutedPlayer::~RoutedPlayer()
{
    // The view, and its page with it, go with the player: a page left behind
    // would go on asking a player that is gone.
    delete m_view.data();
}

QWidget* RoutedPlayer::widget() const
{
    return m_view;
}

void RoutedPlayer::play(const QUrl& movie, const QString& flashvars, const QSize& size)
{
    m_movie = movie;
    m_flashvars = flashvars;
    // Answers and poll results are tagged with this serial, so those still arriving for an earlier
    // movie are ignored.
    ++m_serial;
    m_drawn = false;
    m_failed = false;
    m_asked = 0;
    m_answered = 0;
    if (size.isValid() && !size.isEmpty() && m_view)
        m_view->resize(size);
    if (m_pageBroken) {
        fail(QStringLiteral("the player's files are missing"));
        return;
    }
    deliver();
}

void RoutedPlayer::onPageLoaded(bool ok)
{
    if (m_pageReady || m_pageBroken)
        return;
    if (!ok) {
        m_pageBroken = true;
        // With no movie asked for yet nothing is reported; a later play() sees m_pageBroken and
        // fails then.
        if (m_serial)
            fail(QStringLiteral("the player page did not load"));
        return;
    }
    m_pageReady = true;
    deliver();
}

void RoutedPlayer::deliver()
{
    // Called by both play() and onPageLoaded(); whichever comes second actually hands over the
    // movie.
    if (!m_pageReady || !m_view || m_serial == 0)
        return;
    trace(QStringLiteral("playing %1").arg(m_movie.toString()));
    const QString script = QStringLiteral("zvUnload(); zvRouteRequests(%1); zvLoad(%2, %3, '', 200, true, '', %4)")
                               .arg(jsString(m_token))
                               .arg(m_serial)
                               .arg(jsString(m_movie.toString(QUrl::FullyEncoded)), jsString(m_flashvars));
    m_page->runJavaScript(script);
    // Runs until poll() sees the first frame or fail() stops it.
    m_poll.start();
}

void RoutedPlayer::onRequest(int id, const QByteArray& json)
{
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    PlayerRequest request;
    request.method = o.value(QLatin1String("method")).toString().left(16);
    const QString address = o.value(QLatin1String("url")).toString();
    // StrictMode rejects malformed addresses, and an address over 64 K characters is replaced by
    // an empty one; both end as invalid below.
    request.url = QUrl(address.size() <= kMaxAddress ? address : QString(), QUrl::StrictMode);
    request.movieUrl = m_movie;
    request.body = QByteArray::fromBase64(o.value(QLatin1String("body")).toString().toLatin1());
    ++m_asked;
    trace(QStringLiteral("request %1 %2").arg(request.method, address));

    QPointer<RoutedPlayer> self(this);
    const quint64 serial = m_serial;
    // Shared by every copy of the callback, so a resources object that calls it more than once
    // still sends one answer.
    auto answered = std::make_shared<bool>(false);
    auto done = [self, serial, id, request, answered](PlayerAnswer answer) {
        if (*answered || !self || self->m_serial != serial || !self->m_view)
            return;
        *answered = true;
        ++self->m_answered;
        trace(QStringLiteral("answer %1 %2 (%3 bytes)").arg(answer.status).arg(request.url.toString()).arg(answer.body.size()));
        // The base64 alphabet holds no quote, so the body can sit between single quotes unescaped;
        // the content type goes through jsString.
        self->m_page->runJavaScript(QStringLiteral("zvAnswer(%1, %2, %3, '%4')")
                                        .arg(id)
                                        .arg(answer.status)
                                        .arg(jsString(QString::fromLatin1(answer.contentType)),
                                             QString::fromLatin1(answer.body.toBase64())));
        emit self->answered(request, answer);
    };
    // Invalid or relative addresses are answered at once with status 0 and never reach the
    // resources.
    if (!request.url.isValid() || request.url.isRelative()) {
        PlayerAnswer none;
        none.status = 0;
        done(none);
        return;
    }
    m_resources.answer(request, done);
}

void RoutedPlayer::poll()
{
    if (!m_view)
        return;
    QPointer<RoutedPlayer> self(this);
    const quint64 serial = m_serial;
    m_page->runJavaScript(QStringLiteral("zvState()"), [self, serial](const QVariant& v) {
        if (!self || self->m_serial != serial || self->m_drawn || self->m_failed)
            return;
        const QVariantMap state = v.toMap();
        // The page may still report the previous movie until it has taken the new one.
        if (state.value(QStringLiteral("serial")).toULongLong() != serial)
            return;
        if (state.value(QStringLiteral("failed")).toBool()) {
            self->fail(QStringLiteral("the movie could not be played"));
        } else if (state.value(QStringLiteral("drawn")).toBool()) {
            self->m_drawn = true;
            self->m_poll.stop();
            trace(QStringLiteral("first frame"));
            emit self->firstFrame();
        }
    });
}

void RoutedPlayer::fail(const QString& why)
{
    m_failed = true;
    m_poll.stop();
    trace(QStringLiteral("failed: ") + why);
    emit failedToPlay(why);
}

} // namespace zv
