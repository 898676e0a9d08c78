#pragma once
#include "menuextensions.h"
#include "menuscripthost.h"
#include <QElapsedTimer>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

class QLineEdit;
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
//
// The engine asks for a context menu only once the page's renderer has seen
// the press, and a renderer busy with playing movies takes seconds. So the
// menu opens from the right-button press itself: when the engine has not
// asked within engineWaitMs, the menu opens with the menu extensions alone,
// and the engine's standard entries are put in front of them if it asks while
// the menu is still open. A request of the engine without a press (the menu
// key) opens the whole menu as before.
class BrowserView : public QWebEngineView {
    Q_OBJECT
public:
    static constexpr int engineWaitMs = 100;

    explicit BrowserView(BrowserMainWindow* window);

    // The menu opened for the last right-button press, while it is open.
    QMenu* openMenu() const { return m_menu; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void childEvent(QChildEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rightButtonPressed(const QPoint& globalPos);
    void openWithoutEngine();
    QMenu* popupMenu(const QPoint& globalPos, bool engineAnswered);

    BrowserMainWindow* m_window;
    QTimer m_engineWait;       // running from a press until the engine asks or the wait ends
    QPoint m_pressAt;
    QPointer<QMenu> m_menu;    // opened without the engine's entries; they may still come
    QElapsedTimer m_sincePress; // a request long after the press is not this press's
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
    explicit BrowserMainWindow(BrowserEnvironment environment, QWidget* parent = nullptr);

    void navigate(const QUrl& url);
    QWebEngineView* view() const { return m_view; }
    QWebEnginePage* page() const { return m_view->page(); }
    int serial() const { return m_serial; }
    QUrl locationUrl() const { return m_view->url(); }

    // The page as a menu opened now would pass it to the menu page.
    MenuArguments menuArguments() const;
    // Starts asking the engine which document lies at viewPos (a point of
    // the view): the top page's, or a frame's. A menu opened next passes
    // that document to the menu page.
    void probeDocumentAt(const QPoint& viewPos);
    // What the menu opened after probe number probe passes to its page: the
    // frame's document found at the probe's point, else top (the page's).
    // Waits for the engine's answer at most frameWaitMs: a page busy for
    // longer gets the top page's document.
    MenuArguments menuArgumentsOfProbe(int probe, const MenuArguments& top);
    int lastProbe() const { return m_probeSerial; }
    static constexpr int frameWaitMs = 1000;
    // The context-menu extensions, read from the hive now.
    QList<MenuExtension> menuExtensions() const;
    // The page's context menu: the standard entries (only when the engine
    // asked for this menu), then one per extension. The caller owns the menu.
    QMenu* createContextMenu(QWidget* parent, bool engineAnswered = true);
    // Puts the engine's standard entries in front of a menu made without them.
    void addStandardEntries(QMenu* menu);
    // Runs a menu extension for the page described by args, as choosing its
    // entry does. A missing entry or page, and script errors, are shown to
    // the user and returned.
    MenuScriptResult runMenuExtension(const QString& name, const MenuArguments& args);

    // Turns what a user types or a command line holds into an address: http(s)
    // and file addresses stay, a path becomes a file address.
    static QUrl urlFromInput(const QString& text);

signals:
    void menuExtensionFinished(const QString& name, bool ok, const QString& message);
    void documentProbed(int probe);

private:
    void updateTitle();
    void readDocumentTitle();

    // The engine's answer to a probe: the document at the point, when it
    // lies in a frame.
    struct ProbedDocument {
        int probe = 0;
        bool inFrame = false;
        MenuArguments document;
    };

    BrowserEnvironment m_env;
    int m_probeSerial = 0;
    ProbedDocument m_probed;
    QString m_documentTitle; // the page's document.title, as last read
    QUrl m_documentTitleUrl; // the address it was read for
    BrowserView* m_view = nullptr;
    QLineEdit* m_address = nullptr;
    int m_serial = 0;
};

} // namespace zv
