#pragma once
#include "captureoptions.h"
#include "zorvane/platform/document.h"
#include <QCoreApplication>
#include <QString>
#include <memory>

namespace zv {

// The page engine --live reads pages with. Only zorvane-capture-live has one
// (it gives it to runCaptureProgram), so that zorvane-capture starts without
// loading the engine.
class LiveEngine {
public:
    virtual ~LiveEngine() = default;

    // The application object the page engine runs in: a QApplication, made
    // after registering the player's scheme and, without a display (or as
    // root, where the engine's sandbox cannot run), setting what the engine
    // needs to run headless.
    virtual std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv) = 0;

    // The page's live document: the page is opened in the engine (with the
    // Flash player, so its scripts run and insert what they insert) and its
    // DOM is read once it has loaded. The page is first fetched as the
    // static reader does, so that an unreachable page, a missing file or an
    // HTTP error status fail the same way. nullptr, with a one-line error, on
    // failure. Needs the application object made above.
    virtual std::shared_ptr<Document> openDocument(const QString& page, QString& error) = 0;

    // Runs the archive command, whose movies play in the engine's player.
    // Needs the application object made above.
    virtual int runArchive(const CaptureOptions& options) = 0;
};

// The page's live document through the program's engine; without one,
// nullptr with a one-line error.
std::shared_ptr<Document> openLiveDocument(const QString& page, QString& error);

} // namespace zv
