#include "platform/player/playeraccess.h"
#include <QDateTime>
#include <QFileInfo>
#include <QUrlQuery>

namespace zv {

namespace {

void traceRefusal(const QUrl& url, const QUrl& page)
{
    static const bool on = qEnvironmentVariableIsSet("ZV_PLAYER_DEBUG");
    if (on)
        qDebug("player %lld: refused %s for %s", static_cast<long long>(QDateTime::currentMSecsSinceEpoch()),
               qPrintable(url.toString()), qPrintable(page.toString()));
}

} // namespace

QString canonicalLocalFile(const QUrl& url)
{
    if (!url.isLocalFile() || !url.host().isEmpty())
        return {};
    const QString path = url.toLocalFile();
    if (path.isEmpty() || path.contains(QChar(0)))
        return {};
    // Resolves "..", "." and every symbolic link on the way; empty when
    // anything on the path is missing.
    return QFileInfo(path).canonicalFilePath();
}

bool isInsideFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(prefix) && path.size() > prefix.size();
}

bool playerMayRequest(const QUrl& url, const QString& playerFolder, const PlayerGrant* grant)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https")
        return true;
    // Made by the page itself from bytes it already holds.
    if (scheme == u"data" || scheme == u"blob")
        return true;
    if (scheme != u"file")
        return false;
    const QString path = canonicalLocalFile(url);
    if (path.isEmpty())
        return false;
    if (isInsideFolder(path, playerFolder))
        return true;
    if (!grant)
        return false;
    if (path == grant->movieFile)
        return true;
    return isInsideFolder(path, grant->folder);
}

PlayerRequestGuard::PlayerRequestGuard(QString playerPage, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent)
{
    const QFileInfo page(playerPage);
    m_playerPage = page.canonicalFilePath();
    m_playerFolder = page.canonicalPath();
}

QUrl PlayerRequestGuard::pageUrl(int page) const
{
    QUrl url = QUrl::fromLocalFile(m_playerPage);
    url.setQuery(QStringLiteral("page=%1").arg(page));
    return url;
}

void PlayerRequestGuard::grant(int page, const QString& localFile, bool fromFile)
{
    PlayerGrant g;
    const QUrl address(localFile);
    g.movieFile = canonicalLocalFile(address);
    if (fromFile && !g.movieFile.isEmpty()) {
        // The folder the movie's address names: a link to the movie found
        // there opens only the folder the link is in.
        g.folder = QFileInfo(QFileInfo(address.toLocalFile()).absolutePath()).canonicalFilePath();
    }
    if (g.movieFile.isEmpty())
        m_grants.remove(page);
    else
        m_grants.insert(page, g);
}

void PlayerRequestGuard::revoke(int page)
{
    m_grants.remove(page);
}

void PlayerRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // Only the player pages make requests in this profile; anything else
    // (a page the player was navigated to) gets nothing.
    const QUrl firstParty = info.firstPartyUrl();
    const PlayerGrant* grant = nullptr;
    bool fromPlayerPage = false;
    if (firstParty.isLocalFile() && canonicalLocalFile(firstParty) == m_playerPage && !m_playerPage.isEmpty()) {
        bool ok = false;
        const int page = QUrlQuery(firstParty).queryItemValue(QStringLiteral("page")).toInt(&ok);
        fromPlayerPage = ok;
        const auto it = m_grants.constFind(page);
        if (ok && it != m_grants.constEnd())
            grant = &*it;
    }
    if (fromPlayerPage && playerMayRequest(info.requestUrl(), m_playerFolder, grant))
        return;
    ++m_refusals;
    traceRefusal(info.requestUrl(), firstParty);
    info.block(true);
}

} // namespace zv
