#pragma once
#include "zorvane/platform/document.h"
#include <QCoreApplication>
#include <QString>
#include <memory>

namespace zv {

// Whether this program runs the page engine itself. zorvane-capture does not:
// it hands a command with --live over to zorvane-capture-live.
bool liveEngineInProcess();

// Replaces this process with zorvane-capture-live, from the same folder, with
// the same arguments. Returns only when that fails, with a one-line error.
QString handOverToLiveProgram(char** argv);

// The application object the page engine runs in: a QApplication, made after
// registering the player's scheme and, without a display (or as root, where
// the engine's sandbox cannot run), setting what the engine needs to run
// headless.
std::unique_ptr<QCoreApplication> makeLiveApplication(int& argc, char** argv);

// The page's live document: the page is opened in the engine (with the Flash
// player, so its scripts run and insert what they insert) and its DOM is
// read once it has loaded. The page is first fetched as the static reader
// does, so that an unreachable page, a missing file or an HTTP error status
// fail the same way. nullptr, with a one-line error, on failure. Needs a
// QApplication.
std::shared_ptr<Document> openLiveDocument(const QString& page, QString& error);

} // namespace zv
