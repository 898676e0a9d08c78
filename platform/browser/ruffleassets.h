#pragma once
#include <QString>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <optional>

class QWebEngineProfile;
class QWebEngineScript;

namespace zv {

// The folder holding ruffle.js and its .wasm files: the player's folder
// (ruffleFolder(), "ruffle" beside the program or the library), otherwise the
// npm package folder of the source tree the program was built from.
QString ruffleDirectory();

// Pages load the player's files from this scheme ("zvruffle://ruffle/NAME"),
// so http, https and file pages alike can fetch the .wasm without network.
inline constexpr char ruffleScheme[] = "zvruffle";
QString rufflePublicPath(); // "zvruffle://ruffle/"

// Registers the scheme with the engine. Must run before the QApplication is
// created; calling it again does nothing.
void registerRuffleScheme();

// The file the scheme serves for url out of directory: a plain name of a
// regular file (no symbolic link) of Ruffle's kinds (.js, .wasm) directly in
// directory, under the host "ruffle". Empty for anything else.
QString ruffleSchemeFile(const QString& directory, const QUrl& url);

// Serves the files of ruffleDirectory() under the scheme (read-only, see
// ruffleSchemeFile()).
class RuffleSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    explicit RuffleSchemeHandler(QString directory, QObject* parent = nullptr);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QString m_directory;
};

// The script every document gets at its creation: it records the page's own
// OBJECT/EMBED elements before the player replaces them (the live document
// reads those), configures the player and installs it with its polyfill.
// std::nullopt, with error set, when ruffle.js cannot be read.
std::optional<QWebEngineScript> playerScript(QString* error = nullptr);

// What the pages of the browser may read of the local files. A page that is
// not a file gets no file at all; a file page reads, for its scripts and its
// movies, only the files below its own folder (after resolving "..",
// percent-encoding and symbolic links). What a page only shows (frames,
// style sheets, scripts, images, fonts, media) it may load from any file,
// as file pages always could. No page reads the program's own resources
// (qrc:). firstParty is the page's address as the engine
// knows it, never what the page's script says.
bool pageMayRequest(const QUrl& url, const QUrl& firstParty, QWebEngineUrlRequestInfo::ResourceType type);

// Applies pageMayRequest() to every request of a profile's pages.
class PageRequestGuard final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

// Installs the scheme handler, the request guard and the player script on a
// profile. False, with
// error set, when the player files are missing: pages then show without Flash.
bool preparePlayerProfile(QWebEngineProfile* profile, QString* error = nullptr);

} // namespace zv
