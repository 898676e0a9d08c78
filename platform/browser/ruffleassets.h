#pragma once
#include <QString>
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

// Serves the files of ruffleDirectory() under the scheme (read-only, plain
// file names only).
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

// Installs the scheme handler and the player script on a profile. False, with
// error set, when the player files are missing: pages then show without Flash.
bool preparePlayerProfile(QWebEngineProfile* profile, QString* error = nullptr);

} // namespace zv
