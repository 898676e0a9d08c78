/*
 * Prepares a web engine profile so its pages run the Ruffle Flash player without network access.
 * RuffleSchemeHandler serves the player files under the custom zvruffle scheme, handing out only
 * names that ruffleSchemeFile accepts. A request interceptor applies pageMayRequest to every
 * request. One document-creation script bundles three parts: a recorder of the page's own
 * OBJECT/EMBED elements, the player configuration and ruffle.js. registerRuffleScheme must run
 * before the application object exists and preparePlayerProfile later, once per profile; repeating
 * either leaves one scheme, guard, handler and script.
 */
#include "platform/browser/ruffleassets.h"
#include "platform/player/playeraccess.h"
#include "platform/player/rufflefiles.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace zv {

namespace {

// Runs before any script of the page. Ruffle's polyfill takes each Flash
// OBJECT/EMBED out of the DOM: it first creates its own element, then moves
// the children over and finally calls replaceWith. A deep copy of every
// OBJECT/EMBED is taken when the player element is created (before anything
// is moved) and tied to the player element on replaceWith. The live document
// reads the copy in place of the player element.
const char recorderSource[] = R"JS(
(function () {
  if (window.__zvOriginals)
    return;
  var copies = new WeakMap();
  var replaced = new WeakMap();
  function isPlayerName(name) {
    name = String(name).toLowerCase();
    return name.indexOf('ruffle-object') === 0 || name.indexOf('ruffle-embed') === 0;
  }
  function recordAll(doc) {
    var list = doc.querySelectorAll('object, embed');
    for (var i = 0; i < list.length; i++) {
      if (!copies.has(list[i]))
        copies.set(list[i], list[i].cloneNode(true));
    }
  }
  var createElement = Document.prototype.createElement;
  Document.prototype.createElement = function (name) {
    if (isPlayerName(name))
      recordAll(this);
    return createElement.apply(this, arguments);
  };
  var replaceWith = Element.prototype.replaceWith;
  Element.prototype.replaceWith = function () {
    var copy = copies.get(this);
    var next = arguments[0];
    if (copy && arguments.length === 1 && next instanceof Element && isPlayerName(next.localName))
      replaced.set(next, copy);
    return replaceWith.apply(this, arguments);
  };
  Object.defineProperty(window, '__zvOriginals', { value: replaced });

  // The engine's fetch() refuses custom schemes and file addresses;
  // XMLHttpRequest serves them. The player fetches its .wasm from the local
  // scheme, and the movies of a file page from files below the page's own
  // folder (the program's request guard refuses any other file, whatever
  // runs in the page; this only makes the refusal quick).
  var pageFetch = window.fetch;
  var pageFolder = location.protocol === 'file:' ? new URL('.', location.href).href : '';
  window.fetch = function (input, init) {
    var url = String(typeof input === 'string' ? input : (input && input.url) || input);
    try {
      url = new URL(url, document.baseURI).href;
    } catch (e) {
    }
    if (url.indexOf('zvruffle:') !== 0 && url.indexOf('file:') !== 0)
      return pageFetch.apply(this, arguments);
    if (url.indexOf('file:') === 0 && (pageFolder === '' || url.indexOf(pageFolder) !== 0))
      return Promise.reject(new TypeError('Failed to fetch ' + url));
    return new Promise(function (resolve, reject) {
      var request = new XMLHttpRequest();
      request.open('GET', url);
      request.responseType = 'arraybuffer';
      request.onload = function () {
        if (request.status && request.status !== 200) {
          reject(new TypeError('Failed to fetch ' + url));
          return;
        }
        var type = /\.wasm$/.test(url) ? 'application/wasm'
                 : /\.js$/.test(url) ? 'text/javascript' : 'application/octet-stream';
        resolve(new Response(request.response, { status: 200, headers: { 'Content-Type': type } }));
      };
      request.onerror = function () { reject(new TypeError('Failed to fetch ' + url)); };
      request.send();
    });
  };
})();
)JS";

QString configSource()
{
    // The polyfill stays on; files come from the local scheme; no update
    // checks or splash screen network fetches.
    return QStringLiteral(R"JS(
window.RufflePlayer = window.RufflePlayer || {};
window.RufflePlayer.config = Object.assign({
  publicPath: '%1',
  polyfills: true,
  autoplay: 'on',
  unmuteOverlay: 'hidden',
  splashScreen: false,
  warnOnUnsupportedContent: false,
  showSwfDownload: false,
  logLevel: 'error'
}, window.RufflePlayer.config || {});
)JS")
        .arg(rufflePublicPath());
}

} // namespace

QString ruffleDirectory()
{
    const QString folder = ruffleFolder();
    // Falls back to the source-tree folder fixed at build time when ruffleFolder() gives nothing.
    return folder.isEmpty() ? QStringLiteral(ZV_RUFFLE_DIR) : folder;
}

QString rufflePublicPath()
{
    return QString::fromLatin1(ruffleScheme) + QStringLiteral("://ruffle/");
}

void registerRuffleScheme()
{
    // schemeByName gives a scheme with an empty name for an unknown one, so a match here means the
    // scheme is registered already.
    if (QWebEngineUrlScheme::schemeByName(ruffleScheme).name() == ruffleScheme)
        return;
    QWebEngineUrlScheme scheme(ruffleScheme);
    // Host syntax makes "ruffle" the URL host, which ruffleSchemeFile requires.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure lets https pages load the player without mixed-content blocking. CORS lets their
    // fetch and XMLHttpRequest read the answers. Ignoring the content security policy keeps a
    // page's policy from blocking the player's own files.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled
                    | QWebEngineUrlScheme::ContentSecurityPolicyIgnored);
    QWebEngineUrlScheme::registerScheme(scheme);
}

RuffleSchemeHandler::RuffleSchemeHandler(QString directory, QObject* parent)
    : QWebEngineUrlSchemeHandler(parent), m_directory(std::move(directory))
{
}

QString ruffleSchemeFile(const QString& directory, const QUrl& url)
{
    if (url.scheme() != QLatin1String(ruffleScheme) || url.host() != QLatin1String("ruffle") || url.hasQuery())
        return {};
    const QString path = url.path(QUrl::FullyDecoded);
    if (!path.startsWith(u'/'))
        return {};
    const QString name = path.mid(1);
    // Only plain names of Ruffle's own kinds of file.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*\\.(js|wasm)$"));
    if (!plain.match(name).hasMatch())
        return {};
    const QString folder = QFileInfo(directory).canonicalFilePath();
    const QFileInfo file(QDir(directory).filePath(name));
    // An empty folder means directory does not exist. A link is refused even when it points inside
    // the folder.
    if (folder.isEmpty() || file.isSymLink() || !file.isFile())
        return {};
    const QString target = file.canonicalFilePath();
    // Comparing with a trailing slash keeps a sibling such as /opt/ruffle2/x.js from passing as
    // inside /opt/ruffle.
    return target.startsWith(folder + u'/') ? target : QString();
}

void RuffleSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    const QString path = ruffleSchemeFile(m_directory, job->requestUrl());
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const QString name = QFileInfo(path).fileName();
    // Parented to the job, so the file is freed along with the job that reads from it.
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The type follows the extension; WebAssembly streaming compilation accepts only
    // application/wasm.
    QByteArray type = "application/octet-stream";
    if (name.endsWith(QLatin1String(".wasm")))
        type = "application/wasm";
    else if (name.endsWith(QLatin1String(".js")))
        type = "text/javascript";
    job->reply(type, file);
}

std::optional<QWebEngineScript> playerScript(QString* error)
{
    QFile file(QDir(ruffleDirectory()).filePath(QStringLiteral("ruffle.js")));
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString());
        return std::nullopt;
    }
    QWebEngineScript script;
    script.setName(QStringLiteral("zorvane-player"));
    // Injected at document creation, in the main world and on every frame. The recorder's wrappers
    // of createElement and replaceWith must be in place before the player runs, and in its world,
    // for the player's calls to pass through them.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    // One script, so the recorder certainly runs before the player.
    script.setSourceCode(QString::fromUtf8(recorderSource) + configSource() + QLatin1Char('\n')
                         + QString::fromUtf8(file.readAll()));
    return script;
}

bool pageMayRequest(const QUrl& url, const QUrl& firstParty, QWebEngineUrlRequestInfo::ResourceType type)
{
    const QString scheme = url.scheme().toLower();
    // The program's own resources are no page's business.
    if (scheme == QLatin1String("qrc"))
        return firstParty.scheme().toLower() == QLatin1String("qrc");
    if (!url.isLocalFile() && scheme != QLatin1String("file"))
        return true; // the engine's own rules
    if (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
        return true; // an address opened, by the person or a file page's link
    if (!firstParty.isLocalFile())
        return false;
    switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeSubFrame:
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
    case QWebEngineUrlRequestInfo::ResourceTypeMedia:
        return true;
    default:
        break;
    }
    // The page's folder with links resolved: a page at /home/u/site/index.html gives /home/u/site,
    // and isInsideFolder tests the requested file's canonical path against it.
    const QString folder = QFileInfo(QFileInfo(firstParty.toLocalFile()).absolutePath()).canonicalFilePath();
    return isInsideFolder(canonicalLocalFile(url), folder);
}

void PageRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    if (!pageMayRequest(info.requestUrl(), info.firstPartyUrl(), info.resourceType()))
        info.block(true);
}

bool preparePlayerProfile(QWebEngineProfile* profile, QString* error)
{
    // Pages read local files only as pageMayRequest() says.
    static const char guardName[] = "zvPageRequestGuard";
    // Looked up by object name, so a second call on the same profile installs no second guard.
    if (!profile->findChild<PageRequestGuard*>(QLatin1String(guardName))) {
        auto* guard = new PageRequestGuard(profile);
        guard->setObjectName(QLatin1String(guardName));
        profile->setUrlRequestInterceptor(guard);
    }
    // File pages load the player from the local scheme, which the engine
    // counts as remote.
    profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    // Installed once per profile; the handler keeps the folder known at that moment.
    if (!profile->urlSchemeHandler(ruffleScheme))
        profile->installUrlSchemeHandler(ruffleScheme, new RuffleSchemeHandler(ruffleDirectory(), profile));
    auto script = playerScript(error);
    // Returns false with the guard and scheme handler already installed.
    if (!script)
        return false;
    // Earlier copies of the script, matched by name, are dropped, so a repeated call leaves
    // exactly one, freshly read from ruffle.js.
    const auto existing = profile->scripts()->find(script->name());
    for (const auto& old : existing)
        profile->scripts()->remove(old);
    profile->scripts()->insert(*script);
    return true;
}

} // namespace zv
