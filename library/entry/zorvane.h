#pragma once
#include "zorvane/platform/ports.h"
#include <QString>
#include <QVariant>
#include <memory>

namespace zv {

class BrowserAutomation;
class frmZorvaneDLL;
struct LibraryState;

// The library's one creatable class, ProgID "ZorvaneDll.Zorvane". Its method
// "Zorvane" (callZorvane here: C++ keeps a class's own name for constructors)
// finds the foreground browser window, checks its address and shows the main
// window modally over it. Automation errors are not trapped: a
// zv::RuntimeError from a port reaches the calling script.
class Zorvane {
public:
    // Whether a main window is open (gblnWindowOpen) is the window's to say:
    // a new entry object leaves it as it is.
    Zorvane(LibraryState& state, const WindowPorts& ports, BrowserAutomation& browser);
    ~Zorvane(); // releases mfrmMain

    // CurrUrl and CurrTitle are optional (invalid: empty); the result is
    // always the empty string.
    QString callZorvane(const QVariant& CurrUrl = QVariant(), const QVariant& CurrTitle = QVariant());

    frmZorvaneDLL* mainWindow() const { return mfrmMain.get(); }

private:
    LibraryState& m_state;
    WindowPorts m_ports;
    BrowserAutomation& m_browser;
    std::unique_ptr<frmZorvaneDLL> mfrmMain;
};

} // namespace zv
