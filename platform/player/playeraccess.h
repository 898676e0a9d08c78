#pragma once
#include <QHash>
#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

namespace zv {

// What the player pages may read. A page is the player's own file page
// (zvplayer.html beside Ruffle), and a movie it plays reaches the network
// and the files only through the engine, whatever the page's or the movie's
// scripts do: the engine asks PlayerRequestGuard about every request.
//
// A page may always read Ruffle's own files. Its current movie adds:
// - a movie from a server (its copy in the player's private folder): that
//   copy, no other file, and http and https;
// - a movie from a file: the files below the movie's own folder (after
//   resolving "..", percent-encoding and symbolic links), and http and https.
// No other scheme is let through. What the engine itself forbids the page
// (remote addresses from a local page) stays forbidden.
struct PlayerGrant {
    QString movieFile; // canonical path of the bytes the page was given
    QString folder;    // canonical folder readable below, empty for a server's movie
};

// The rule itself. playerFolder is the canonical folder of Ruffle's files;
// grant is null for a page without a movie. Without network, http and https
// are refused too (the pages whose requests the program answers itself).
bool playerMayRequest(const QUrl& url, const QString& playerFolder, const PlayerGrant* grant, bool network = true);

// The canonical path of a file address, or empty when it names no existing
// file (or is not a plain local file address).
QString canonicalLocalFile(const QUrl& url);

// Whether canonical path lies inside canonical folder.
bool isInsideFolder(const QString& path, const QString& folder);

// The grants of the process's player pages, by page number (the "page" query
// item of the page's address), and the interceptor that applies them. Lives
// and is asked on the GUI thread.
class PlayerRequestGuard final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit PlayerRequestGuard(QString playerPage, QObject* parent = nullptr);

    // The page's address for page number n.
    QUrl pageUrl(int page) const;

    // The page now plays the movie whose bytes are localFile (a file address);
    // fromFile: the movie's own address is that file, so its folder is
    // readable too. An address that names no file grants nothing.
    void grant(int page, const QString& localFile, bool fromFile);
    void revoke(int page);

    // Off: the pages may not reach http and https either (see playerMayRequest).
    void setNetworkAllowed(bool allowed) { m_network = allowed; }

    // Requests refused so far (for tests and the trace).
    int refusals() const { return m_refusals; }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QString m_playerPage;   // canonical path of the page file
    QString m_playerFolder; // its folder, canonical
    QHash<int, PlayerGrant> m_grants;
    int m_refusals = 0;
    bool m_network = true;
};

} // namespace zv
