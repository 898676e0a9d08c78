/*
 * Implements one browser window: a web view whose context menu adds an entry per registered menu
 * extension, a page that forwards new-window requests to the environment, and a toolbar with
 * address bar, back and reload. An extension entry captures the page's address and title when the
 * menu opens, later runs the menu page through a MenuScriptHost, and emits menuExtensionFinished
 * unless the window is gone.
 */
#include "browser/browsermainwindow.h"
#include "browser/livedocument.h"
#include "zorvane/platform/runtimeerror.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/platform/registry.h"
#include <QContextMenuEvent>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QToolBar>
#include <QWebEngineProfile>

namespace zv {

namespace {
// Shared by every window of the process and never reused, so the first window gets serial 1 and
// later ones count up.
int nextSerial = 1;
}

BrowserView::BrowserView(BrowserMainWindow* window) : QWebEngineView(window), m_window(window) {}

void BrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu is rebuilt at each right-click, so extensions are read from the registry as they
    // are now; WA_DeleteOnClose frees it once it closes.
    QMenu* menu = m_window->createContextMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}

BrowserPage::BrowserPage(QWebEngineProfile* profile, std::function<void(const QUrl&)> openWindow, QObject* parent)
    : QWebEnginePage(profile, parent), m_openWindow(std::move(openWindow))
{
}

QWebEnginePage* BrowserPage::createWindow(WebWindowType)
{
    if (!m_openWindow)
        return nullptr;
    // The engine tells the address only by navigating the new page: catch the
    // first address and hand it to a new browser process.
    auto* probe = new QWebEnginePage(profile(), this);
    connect(probe, &QWebEnginePage::urlChanged, this, [this, probe](const QUrl& url) {
        // The flag lets only the first non-empty address count; the probe is deleted later because
        // it is the one emitting this signal.
        if (url.isEmpty() || probe->property("zvHandled").toBool())
            return;
        probe->setProperty("zvHandled", true);
        m_openWindow(url);
        probe->deleteLater();
    });
    return probe;
}

BrowserMainWindow::BrowserMainWindow(BrowserEnvironment environment, QWidget* parent)
    : QMainWindow(parent), m_env(std::move(environment)), m_serial(nextSerial++)
{
    // Lets DbusBrowserWindow::localWindow find this window by its serial.
    setProperty(serialProperty, m_serial);
    setAttribute(Qt::WA_DeleteOnClose, true);
    m_view = new BrowserView(this);
    QWebEngineProfile* profile = m_env.profile ? m_env.profile : QWebEngineProfile::defaultProfile();
    m_view->setPage(new BrowserPage(profile, m_env.openWindow, m_view));

    auto* toolBar = addToolBar(QStringLiteral("Navigation"));
    toolBar->setMovable(false);
    QAction* back = m_view->pageAction(QWebEnginePage::Back);
    back->setText(QStringLiteral("Back"));
    toolBar->addAction(back);
    QAction* reload = m_view->pageAction(QWebEnginePage::Reload);
    reload->setText(QStringLiteral("Reload"));
    toolBar->addAction(reload);
    m_address = new QLineEdit(toolBar);
    m_address->setClearButtonEnabled(true);
    toolBar->addWidget(m_address);
    connect(m_address, &QLineEdit::returnPressed, this, [this] { navigate(urlFromInput(m_address->text())); });
    connect(m_view, &QWebEngineView::urlChanged, this, [this](const QUrl& url) {
        m_address->setText(url.toDisplayString());
        updateTitle();
    });
    connect(m_view, &QWebEngineView::titleChanged, this, &BrowserMainWindow::updateTitle);
    setCentralWidget(m_view);
    resize(1024, 768);
    updateTitle();
}

void BrowserMainWindow::navigate(const QUrl& url)
{
    m_address->setText(url.toDisplayString());
    m_view->setUrl(url);
}

QUrl BrowserMainWindow::urlFromInput(const QString& text)
{
    return QUrl::fromUserInput(text.trimmed(), QDir::currentPath(), QUrl::AssumeLocalFile);
}

void BrowserMainWindow::updateTitle()
{
    QString title = m_view->title();
    if (title.isEmpty())
        title = m_view->url().toDisplayString();
    // Title "Home" shows "Home - iexplore"; no title falls back to the address, and with neither
    // the window reads "iexplore".
    setWindowTitle(title.isEmpty() ? QStringLiteral("iexplore") : title + QStringLiteral(" - iexplore"));
}

MenuArguments BrowserMainWindow::menuArguments() const
{
    // document.title as the page has it (empty without a <title>); the engine's
    // own title falls back to the address.
    QString title;
    try {
        // Waits up to 2 s for the script; a result that is not valid, or a RuntimeError, falls
        // back to the engine's title.
        const QVariant value = runScriptAndWait(page(), QStringLiteral("document.title"), std::chrono::seconds(2));
        title = value.isValid() ? value.toString() : m_view->title();
    } catch (const RuntimeError&) {
        title = m_view->title();
    }
    return {m_view->url().toString(QUrl::FullyEncoded), title};
}

QList<MenuExtension> BrowserMainWindow::menuExtensions() const
{
    return m_env.registry ? readMenuExtensions(*m_env.registry) : QList<MenuExtension>();
}

QMenu* BrowserMainWindow::createContextMenu(QWidget* parent)
{
    // The engine's standard entries exist only for a menu the engine asked for.
    QMenu* menu = m_view->lastContextMenuRequest() ? m_view->createStandardContextMenu() : new QMenu;
    // Passing the menu's own window flags keeps it a popup, since setParent would otherwise reset
    // them.
    menu->setParent(parent, menu->windowFlags());
    const QList<MenuExtension> extensions = menuExtensions();
    if (!extensions.isEmpty())
        menu->addSeparator();
    const MenuArguments args = menuArguments();
    for (const MenuExtension& extension : extensions) {
        QString text = extension.name;
        // Doubling & keeps a name such as "A&B" from turning B into a shortcut; the unescaped name
        // goes in the action's data.
        QAction* action = menu->addAction(text.replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setData(extension.name);
        // Run after the menu has closed: the page's script may open modal windows.
        connect(action, &QAction::triggered, this, [this, name = extension.name, args] {
            QTimer::singleShot(0, this, [this, name, args] { runMenuExtension(name, args); });
        });
    }
    return menu;
}

MenuScriptResult BrowserMainWindow::runMenuExtension(const QString& name, const MenuArguments& args)
{
    MenuScriptResult result;
    QString page;
    bool found = false;
    // The entry is looked up again, case-insensitively, because the registry may have dropped it
    // since the menu was built.
    for (const MenuExtension& extension : menuExtensions()) {
        if (extension.name.compare(name, Qt::CaseInsensitive) == 0) {
            page = extension.page;
            found = true;
            break;
        }
    }
    if (!m_env.messages) {
        result = {MenuScriptResult::Status::PageUnreadable, QStringLiteral("No message boxes to run menu pages with.")};
    } else if (!found) {
        const QString text = QStringLiteral("The menu entry \"%1\" is no longer registered.").arg(name);
        m_env.messages->msgBox(text, mb::OkOnly | mb::Critical, MenuScriptHost::messageTitle());
        result = {MenuScriptResult::Status::PageUnreadable, text};
    } else if (page.trimmed().isEmpty()) {
        const QString text = QStringLiteral("The menu entry \"%1\" names no page to run.").arg(name);
        m_env.messages->msgBox(text, mb::OkOnly | mb::Critical, MenuScriptHost::messageTitle());
        result = {MenuScriptResult::Status::PageUnreadable, text};
    } else {
        // The menu page may close this window, which deletes itself on close; the guard then keeps
        // the signal from being emitted by a destroyed object.
        QPointer<BrowserMainWindow> guard(this);
        MenuScriptHost host(*m_env.messages, m_env.objects);
        const QString file = menuPageFile(page);
        // When menuPageFile gives nothing, the registered page string itself goes to the host.
        result = host.runPage(file.isEmpty() ? page : file, args);
        if (!guard)
            return result;
    }
    emit menuExtensionFinished(name, result.ok(), result.message);
    return result;
}

} // namespace zv
