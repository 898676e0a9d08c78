#pragma once
#include "zorvane/platform/ports.h"
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

namespace zv {

class Document;
class frmZorvaneDLL;
struct LibraryState;

// The library's one creatable class, ProgID "ZorvaneDll.Zorvane". Its method
// "Zorvane" (callZorvane here: C++ keeps a class's own name for constructors)
// finds the foreground browser window, checks its address and shows the main
// window modally over it. Automation errors are not trapped: a
// zv::RuntimeError from a port reaches the calling script.
class Zorvane {
public:
    Zorvane(LibraryState& state, const Ports& ports); // clears gblnWindowOpen
    ~Zorvane();                           // releases mfrmMain

    // CurrUrl and CurrTitle are optional (invalid: empty); the result is
    // always the empty string.
    QString callZorvane(const QVariant& CurrUrl = QVariant(), const QVariant& CurrTitle = QVariant());

    // The way in from a program that already holds the page (the real
    // browsers' host): the same main window, modal, over the page's address,
    // title and document instead of the foreground browser window. Nothing
    // opens when the address is empty after trimming or a main window is
    // already open on this thread. beforeShow, when given, sees the window
    // before it shows (to follow its list).
    void callZorvaneOnPage(const QString& CurrUrl, const QString& CurrTitle, std::shared_ptr<Document> document,
                           const QString& program,
                           const std::function<void(frmZorvaneDLL&)>& beforeShow = {});

    frmZorvaneDLL* mainWindow() const { return mfrmMain.get(); }

private:
    LibraryState& m_state;
    Ports m_ports;
    std::unique_ptr<frmZorvaneDLL> mfrmMain;
};

} // namespace zv
