#pragma once
#include "browser/menuextensions.h"
#include "browser/menuscripthost.h"
#include <QMainWindow>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

class QLineEdit;
class QMenu;
class QWebEngineProfile;

namespace zv {

class Registry;
class MessageBoxes;

// What a browser window needs from its process. Nothing is owned.
struct BrowserEnvironment {
    const Registry* registry = nullptr; // the context-menu extensions
    MessageBoxes* messages = nullptr;   // alerts and errors of menu pages
    ObjectFactory objects;              // new ActiveXObject in menu pages
    QWebEngineProfile* profile = nullptr; // prepared with the player; nullptr: the default profile
    // Opens a page in a new window. Each window has a process of its own, so
    // this starts a new browser process. Unset: the request is dropped.
    std::function<void(const QUrl&)> openWindow;
};

class BrowserMainWindow;

// The page view: its context menu is the engine's standard one plus one entry
// per menu extension.
class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    explicit BrowserView(BrowserMainWindow* window);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    BrowserMainWindow* m_window;
};

// A page that hands requests for new windows to the environment.
class BrowserPage : public QWebEnginePage {
    Q_OBJECT
public:
    BrowserPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> openWindow, QObject* parent);

protected:
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    std::function<void(const QUrl&)> m_openWindow;
};

// One browser window: address bar, back, reload and the page.
class BrowserMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The window's number in its process, as a dynamic property of the
    // window, so code built into another module (the library loaded into
    // this process) can find the window among the top-level widgets.
    static constexpr char serialProperty[] = "zvBrowserSerial";

    explicit BrowserMainWindow(BrowserEnvironment environment, QWidget* parent = nullptr);

    void navigate(const QUrl& url);
    QWebEngineView* view() const { return m_view; }
    QWebEnginePage* page() const { return m_view->page(); }
    int serial() const { return m_serial; }
    QUrl locationUrl() const { return m_view->url(); }

    // The page as a menu opened now would pass it to the menu page.
    MenuArguments menuArguments() const;
    // The context-menu extensions, read from the hive now.
    QList<MenuExtension> menuExtensions() const;
    // The page's context menu: the standard entries, then one per extension.
    // The caller owns the menu.
    QMenu* createContextMenu(QWidget* parent);
    // Runs a menu extension for the page described by args, as choosing its
    // entry does. A missing entry or page, and script errors, are shown to
    // the user and returned.
    MenuScriptResult runMenuExtension(const QString& name, const MenuArguments& args);

    // Turns what a user types or a command line holds into an address: http(s)
    // and file addresses stay, a path becomes a file address.
    static QUrl urlFromInput(const QString& text);

signals:
    void menuExtensionFinished(const QString& name, bool ok, const QString& message);

private:
    void updateTitle();

    BrowserEnvironment m_env;
    BrowserView* m_view = nullptr;
    QLineEdit* m_address = nullptr;
    int m_serial = 0;
};

} // namespace zv
