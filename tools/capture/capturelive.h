#pragma once
#include "zorvane/platform/document.h"
#include <QString>
#include <memory>

namespace zv {

// Prepares the process for the page engine. Must run before the application
// object is created: registers the player's scheme, and without a display
// (or as root, where the engine's sandbox cannot run) sets what the engine
// needs to run headless.
void prepareLiveEngine();

// The page's live document: the page is opened in the engine (with the Flash
// player, so its scripts run and insert what they insert) and its DOM is
// read once it has loaded. The page is first fetched as the static reader
// does, so that an unreachable page, a missing file or an HTTP error status
// fail the same way. nullptr, with a one-line error, on failure. Needs a
// QApplication.
std::shared_ptr<Document> openLiveDocument(const QString& page, QString& error);

} // namespace zv
