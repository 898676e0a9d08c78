/*
 * Test doubles for the browser automation and desktop interfaces. A test fills
 * FakeBrowserAutomation::windows with FakeWindowSpec entries. createShellWindows then hands back a
 * FakeShellWindows that reads that same list, and each of its walks wraps every spec in a
 * FakeBrowserWindow. Application records navigations and show requests back into its owner's
 * public counters. FakeForeground reports only the foreground handle the test sets, and does
 * nothing for any other desktop request.
 */
#pragma once
#include "zorvane/platform/browser.h"
#include "zorvane/platform/desktop.h"
#include "zorvane/platform/document.h"
#include "zorvane/common/runtimeerror.h"
#include <QStringList>

namespace zv::test {

// A shell window collection the test sets up: the entry object's walk over
// browser and folder windows is driven from here.
struct FakeWindowSpec {
    FakeWindowSpec() = default;
    // The cookies field is not set by this constructor and stays null until the test assigns it.
    FakeWindowSpec(QString name, WindowHandle handle, QString location, std::shared_ptr<Document> page = nullptr)
        : fullName(std::move(name)), hwnd(handle), locationUrl(std::move(location)), document(std::move(page))
    {
    }
    QString fullName;
    WindowHandle hwnd = 0;
    QString locationUrl;
    std::shared_ptr<Document> document; // the page, for the scan
    std::shared_ptr<const CookieSource> cookies; // what the browser holds for the page
};

class FakeBrowserWindow : public BrowserWindow {
public:
    // The spec is copied in, so later changes to the test's list do not reach a window that
    // already exists.
    explicit FakeBrowserWindow(FakeWindowSpec spec) : m_spec(std::move(spec)) {}
    QString fullName() const override { return m_spec.fullName; }
    WindowHandle hwnd() const override { return m_spec.hwnd; }
    QString locationUrl() const override { return m_spec.locationUrl; }
    std::shared_ptr<Document> document() const override { return m_spec.document; }
    std::shared_ptr<const CookieSource> cookies() const override { return m_spec.cookies; }

private:
    FakeWindowSpec m_spec;
};

// Enumerates the windows the test has set up at the moment of the walk.
class FakeShellWindows : public ShellWindows {
public:
    // Only a reference to the list is kept, not a copy. A walk therefore sees the list as it is at
    // the time windows() is called, and the list must outlive this object.
    explicit FakeShellWindows(const QList<FakeWindowSpec>& specs) : m_specs(specs) {}
    QList<std::shared_ptr<BrowserWindow>> windows() const override
    {
        QList<std::shared_ptr<BrowserWindow>> list;
        // Each call builds new window objects from copies of the specs, so two walks never share
        // window instances.
        for (const FakeWindowSpec& spec : m_specs)
            list.append(std::make_shared<FakeBrowserWindow>(spec));
        return list;
    }

private:
    const QList<FakeWindowSpec>& m_specs;
};

class FakeBrowserAutomation : public BrowserAutomation {
public:
    class Application : public BrowserApplication {
    public:
        explicit Application(FakeBrowserAutomation& owner) : m_owner(owner) {}
        void navigate(const QString& url) override { m_owner.navigated.append(url); }
        // Only calls that ask to show the window are counted; setVisible(false) adds nothing.
        void setVisible(bool visible) override { m_owner.madeVisible += visible ? 1 : 0; }

    private:
        FakeBrowserAutomation& m_owner;
    };

    std::unique_ptr<ShellWindows> createShellWindows() override
    {
        // The counter goes up before the failure check, so attempts that throw are counted as
        // well.
        ++shellWindowsCreated;
        if (failCreation)
            throw RuntimeError(QStringLiteral("Automation error: the shell window collection cannot be created"));
        // The owner's windows member itself is passed, which the shell collection keeps by
        // reference.
        return std::make_unique<FakeShellWindows>(windows);
    }
    std::unique_ptr<BrowserApplication> createApplication() override { return std::make_unique<Application>(*this); }

    QList<FakeWindowSpec> windows;
    bool failCreation = false;
    int shellWindowsCreated = 0;
    QStringList navigated;
    int madeVisible = 0;
};

// The foreground window as the test sets it.
class FakeForeground : public Desktop {
public:
    // Only the foreground handle can be set by a test. Every other request reports that nothing
    // was found, activated or started.
    WindowHandle foregroundWindow() const override { return foreground; }
    QList<TopLevelWindow> windowsInZOrder() const override { return {}; }
    bool activateByTitle(const QString&) override { return false; }
    bool activateByTaskId(TaskId) override { return false; }
    std::optional<TaskId> startProgram(const QString&, int) override { return std::nullopt; }

    WindowHandle foreground = 0;
};

} // namespace zv::test
