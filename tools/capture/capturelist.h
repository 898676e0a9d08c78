#pragma once
#include "zorvane/platform/clock.h"
#include "zorvane/platform/document.h"
#include <QStringList>
#include <memory>

namespace zv {

// Exit statuses of the command line.
enum CaptureExit : int { ExitOk = 0, ExitFailed = 1, ExitBadPage = 2 };

// Reads PAGE (an http(s) address, a file address or a path) into a document:
// through the page engine with live (the application object must then be a
// QApplication made after prepareLiveEngine()), else parsed from its bytes.
// nullptr, with a one-line error, when the page cannot be read.
std::shared_ptr<Document> openCaptureDocument(const QString& page, bool live, QString& error);

// zorvane-capture list: args are the words after "list" ([--live] PAGE).
// Prints one line per movie row, name, a tab, the address. Returns the exit
// status: 2 with a one-line error on stderr when the page cannot be read.
int captureList(const QStringList& args, const Clock& clock);

} // namespace zv
