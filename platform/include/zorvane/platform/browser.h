#pragma once
#include "zorvane/platform/cookies.h"
#include "zorvane/platform/desktop.h"
#include <QList>
#include <QString>
#include <memory>

namespace zv {

class Document;

// One window of the shell window collection. Reads throw zv::RuntimeError
// when the window cannot answer.
class BrowserWindow {
public:
    virtual ~BrowserWindow() = default;
    virtual QString fullName() const = 0;     // path of the owning program
    virtual WindowHandle hwnd() const = 0;
    virtual QString locationUrl() const = 0;
    virtual std::shared_ptr<Document> document() const = 0;
    // The cookies the browser holds for the window's page, for the downloads
    // of its movies; nullptr when the window cannot give them.
    virtual std::shared_ptr<const CookieSource> cookies() const { return nullptr; }
};

// The shell's collection of open browser and folder windows.
class ShellWindows {
public:
    virtual ~ShellWindows() = default;
    virtual QList<std::shared_ptr<BrowserWindow>> windows() const = 0;
};

// The browser application object ("internetExplorer.Application").
class BrowserApplication {
public:
    virtual ~BrowserApplication() = default;
    virtual void navigate(const QString& url) = 0;
    virtual void setVisible(bool visible) = 0;
};

// Creates the automation objects above; creation failures throw zv::RuntimeError.
class BrowserAutomation {
public:
    virtual ~BrowserAutomation() = default;
    virtual std::unique_ptr<ShellWindows> createShellWindows() = 0;
    virtual std::unique_ptr<BrowserApplication> createApplication() = 0;
};

} // namespace zv
