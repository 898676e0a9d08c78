#include "browsermainwindow.h"
#include "platform/browser/browserbus.h"
#include "platform/browser/livedocument.h"
#include "zorvane/common/runtimeerror.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/platform/registry.h"
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QDir>
#include <QEventLoop>
#include <QWebEngineScript>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWebEngineContextMenuRequest>
#include <QToolBar>
#include <QWebEngineProfile>

namespace zv {

namespace {
int nextSerial = 1;
}

namespace {
// An engine's request this long after a press answers no press any more.
constexpr qint64 kLateAnswerMs = 5000;
} // namespace

BrowserView::BrowserView(BrowserMainWindow* window) : QWebEngineView(window), m_window(window)
{
    m_engineWait.setSingleShot(true);
    m_engineWait.setInterval(engineWaitMs);
    connect(&m_engineWait, &QTimer::timeout, this, &BrowserView::openWithoutEngine);
}

void BrowserView::childEvent(QChildEvent* event)
{
    // The engine draws the page and takes the mouse in a child widget of its own.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QWebEngineView::childEvent(event);
}

bool BrowserView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress && watched->parent() == this) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton)
            rightButtonPressed(mouse->globalPosition().toPoint());
    }
    return QWebEngineView::eventFilter(watched, event); // the engine sees the press as well
}

void BrowserView::rightButtonPressed(const QPoint& globalPos)
{
    m_window->probeDocumentAt(mapFromGlobal(globalPos));
    m_pressAt = globalPos;
    m_menu = nullptr;
    m_sincePress.start();
    m_engineWait.start();
}

void BrowserView::openWithoutEngine()
{
    m_menu = popupMenu(m_pressAt, false);
}

void BrowserView::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_engineWait.isActive()) {
        // The engine answered the press in time: the whole menu.
        m_engineWait.stop();
        popupMenu(event->globalPos(), true);
        return;
    }
    if (m_sincePress.isValid() && m_sincePress.elapsed() < kLateAnswerMs) {
        // The answer to a press whose menu is open (or was closed) already.
        m_sincePress.invalidate();
        if (m_menu && m_menu->isVisible())
            m_window->addStandardEntries(m_menu);
        m_menu = nullptr;
        return;
    }
    m_window->probeDocumentAt(event->pos());
    popupMenu(event->globalPos(), true);
}

QMenu* BrowserView::popupMenu(const QPoint& globalPos, bool engineAnswered)
{
    QMenu* menu = m_window->createContextMenu(this, engineAnswered);
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(globalPos);
    return menu;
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
    setProperty(browserbus::serialProperty, m_serial);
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
    connect(m_view, &QWebEngineView::titleChanged, this, &BrowserMainWindow::readDocumentTitle);
    connect(m_view, &QWebEngineView::loadFinished, this, &BrowserMainWindow::readDocumentTitle);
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
    setWindowTitle(title.isEmpty() ? QStringLiteral("iexplore") : title + QStringLiteral(" - iexplore"));
}

namespace {

// The engine's title of a page without one is its address, in one of the
// forms the engine shows addresses in.
bool isAddressTitle(const QString& title, const QUrl& url)
{
    const QString t = title.trimmed();
    if (t.isEmpty())
        return true;
    const QStringList forms{url.toString(), url.toDisplayString(), url.toString(QUrl::FullyEncoded),
                            url.toString(QUrl::RemoveScheme), url.toDisplayString(QUrl::RemoveScheme),
                            url.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash),
                            url.toDisplayString(QUrl::RemoveScheme | QUrl::StripTrailingSlash),
                            url.toDisplayString(QUrl::StripTrailingSlash), url.toLocalFile(), url.fileName()};
    for (QString form : forms) {
        if (form.startsWith(QLatin1String("//")))
            form.remove(0, 2);
        if (!form.isEmpty() && (t == form || t == QStringLiteral("//") + form))
            return true;
    }
    return false;
}

} // namespace

void BrowserMainWindow::readDocumentTitle()
{
    // Read while the page is idle enough to answer; the menu never waits for it.
    QPointer<BrowserMainWindow> self(this);
    const QUrl url = m_view->url();
    page()->runJavaScript(QStringLiteral("document.title"), [self, url](const QVariant& value) {
        // No value: the page is being destroyed, and with it maybe this
        // window, whose guard must then not be read.
        if (!value.isValid() || !self || self->m_view->url() != url)
            return;
        self->m_documentTitle = value.toString();
        self->m_documentTitleUrl = url;
    });
}

MenuArguments BrowserMainWindow::menuArguments() const
{
    // document.title as the page has it (empty without a <title>). Asking the
    // page now would wait for its renderer, which movies may keep busy for
    // seconds: the engine's own title serves, unless it is the address the
    // engine shows for a page without a title; then the title read at the
    // last load or title change decides.
    const QUrl url = m_view->url();
    QString title = m_view->title();
    if (isAddressTitle(title, url))
        title = m_documentTitleUrl == url ? m_documentTitle : QString();
    return {url.toString(QUrl::FullyEncoded), title};
}

namespace {

// Runs in the engine's own script world, which the page's scripts cannot
// reach: they may replace String, location or Document.prototype.URL in
// theirs, not here. Walks from the top document down through the frames at
// the point (CSS pixels) and answers the innermost document's URL and title
// as the engine has them. A frame of another origin cannot be entered: its
// element's address (http and https only) stands for it.
const char probeSource[] = R"JS(
(function (x, y) {
  var doc = document;
  for (var depth = 0; depth < 32; depth++) {
    var el = doc.elementFromPoint(x, y);
    if (!el || (el.localName !== 'iframe' && el.localName !== 'frame'))
      break;
    var inner = null;
    try { inner = el.contentDocument; } catch (e) { inner = null; }
    if (!inner) {
      var src = String(el.src);
      return { frame: true, url: /^https?:/i.test(src) ? src : 'about:blank', title: '' };
    }
    var box = el.getBoundingClientRect();
    var style = getComputedStyle(el);
    x -= box.left + el.clientLeft + (parseFloat(style.paddingLeft) || 0);
    y -= box.top + el.clientTop + (parseFloat(style.paddingTop) || 0);
    doc = inner;
  }
  return { frame: doc !== document, url: String(doc.URL), title: String(doc.title) };
})(%1, %2)
)JS";

} // namespace

void BrowserMainWindow::probeDocumentAt(const QPoint& viewPos)
{
    const int probe = ++m_probeSerial;
    const qreal zoom = m_view->zoomFactor() > 0 ? m_view->zoomFactor() : 1.0;
    const QString script = QString::fromUtf8(probeSource).arg(viewPos.x() / zoom).arg(viewPos.y() / zoom);
    QPointer<BrowserMainWindow> self(this);
    const QUrl url = m_view->url();
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, probe, url](const QVariant& value) {
        if (!value.isValid() || !self || self->m_view->url() != url)
            return;
        const QVariantMap answer = value.toMap();
        self->m_probed = {probe, answer.value(QStringLiteral("frame")).toBool(),
                          {answer.value(QStringLiteral("url")).toString(), answer.value(QStringLiteral("title")).toString()}};
        emit self->documentProbed(probe);
    });
}

MenuArguments BrowserMainWindow::menuArgumentsOfProbe(int probe, const MenuArguments& top)
{
    if (probe <= 0)
        return top;
    if (m_probed.probe != probe) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &BrowserMainWindow::documentProbed, &loop, [&loop, probe](int answered) {
            if (answered == probe)
                loop.quit();
        });
        timer.start(frameWaitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (m_probed.probe == probe && m_probed.inFrame)
        return m_probed.document;
    return top;
}

QList<MenuExtension> BrowserMainWindow::menuExtensions() const
{
    return m_env.registry ? readMenuExtensions(*m_env.registry) : QList<MenuExtension>();
}

QMenu* BrowserMainWindow::createContextMenu(QWidget* parent, bool engineAnswered)
{
    // The engine's standard entries exist only for a menu the engine asked for.
    QMenu* menu = engineAnswered && m_view->lastContextMenuRequest() ? m_view->createStandardContextMenu()
                                                                     : new QMenu;
    menu->setParent(parent, menu->windowFlags());
    const QList<MenuExtension> extensions = menuExtensions();
    if (!extensions.isEmpty())
        menu->addSeparator();
    const MenuArguments args = menuArguments();
    const int probe = m_probeSerial;
    for (const MenuExtension& extension : extensions) {
        QString text = extension.name;
        QAction* action = menu->addAction(text.replace(QLatin1Char('&'), QLatin1String("&&")));
        action->setData(extension.name);
        // Run after the menu has closed: the page's script may open modal windows.
        connect(action, &QAction::triggered, this, [this, name = extension.name, args, probe] {
            QTimer::singleShot(0, this, [this, name, args, probe] {
                runMenuExtension(name, menuArgumentsOfProbe(probe, args));
            });
        });
    }
    return menu;
}

void BrowserMainWindow::addStandardEntries(QMenu* menu)
{
    if (!m_view->lastContextMenuRequest())
        return;
    // The standard menu keeps the entries it made itself (its separators):
    // it lives, hidden, as long as the menu that shows them.
    QMenu* standard = m_view->createStandardContextMenu();
    standard->setParent(menu, standard->windowFlags());
    const QList<QAction*> entries = standard->actions();
    if (entries.isEmpty())
        return;
    QAction* first = menu->actions().value(0);
    menu->insertActions(first, entries);
    if (first && !first->isSeparator())
        menu->insertSeparator(first);
}

MenuScriptResult BrowserMainWindow::runMenuExtension(const QString& name, const MenuArguments& args)
{
    MenuScriptResult result;
    QString page;
    bool found = false;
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
        QPointer<BrowserMainWindow> guard(this);
        MenuScriptHost host(*m_env.messages, m_env.objects);
        const QString file = menuPageFile(page);
        result = host.runPage(file.isEmpty() ? page : file, args);
        if (!guard)
            return result;
    }
    emit menuExtensionFinished(name, result.ok(), result.message);
    return result;
}

} // namespace zv
