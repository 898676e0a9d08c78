/*
 * Takes a snapshot of a web engine page's DOM by running a script in the page's main world, parses
 * the JSON it returns into a list of elements, and answers the Document queries from that list.
 * runScriptAndWait blocks on a local event loop until one of three things ends it: the engine's
 * callback, the timeout or the page's destruction. The visited element objects stay in the page
 * under window.__zvSnapshots.kept[id], so the innerHTML of a non-OBJECT element is fetched later
 * by id and index. The destructor deletes that entry. m_page is a QPointer, so reads after the
 * page has closed throw instead of touching it.
 */
#include "platform/browser/livedocument.h"
#include "zorvane/common/runtimeerror.h"
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace zv {

namespace {

// Walks document.all. A player element that replaced a Flash OBJECT/EMBED is
// read as the copy taken before the replacement (with the copy's own
// elements), and the player's loader scripts are left out: the list is the
// page's own. The visited element objects stay in window.__zvSnapshots so
// later reads can reach them.
const char snapshotSource[] = R"JS(
(function () {
  var replaced = window.__zvOriginals;
  var store = window.__zvSnapshots;
  if (!store) {
    store = { next: 0, kept: {} };
    // innerHTML with the page's own markup in place of player elements.
    store.inner = function (el) {
      if (!replaced)
        return el.innerHTML;
      var live = el.getElementsByTagName('*');
      var any = false;
      for (var i = 0; i < live.length && !any; i++)
        any = replaced.has(live[i]);
      if (!any)
        return el.innerHTML;
      var clone = el.cloneNode(true);
      var cloned = clone.getElementsByTagName('*');
      var players = [];
      for (var j = 0; j < live.length; j++) {
        var copy = replaced.get(live[j]);
        if (copy)
          players.push([cloned[j], copy]);
      }
      for (var k = 0; k < players.length; k++)
        players[k][0].replaceWith(players[k][1].cloneNode(true));
      return clone.innerHTML;
    };
    Object.defineProperty(window, '__zvSnapshots', { value: store });
  }
  var kept = [];
  var out = [];
  function push(e) {
    var tag = String(e.tagName).toUpperCase();
    kept.push(e);
    out.push([tag, e.hasAttribute('src') ? e.getAttribute('src') : null,
              tag === 'OBJECT' ? store.inner(e) : null]);
  }
  var all = document.getElementsByTagName('*');
  var skip = null;
  for (var i = 0; i < all.length; i++) {
    var el = all[i];
    if (skip) {
      if (skip.contains(el))
        continue;
      skip = null;
    }
    var copy = replaced ? replaced.get(el) : undefined;
    if (copy) {
      push(copy);
      var inner = copy.getElementsByTagName('*');
      for (var j = 0; j < inner.length; j++)
        push(inner[j]);
      skip = el;
      continue;
    }
    if (el.localName === 'script' && String(el.getAttribute('src') || '').indexOf('%1') === 0)
      continue;
    push(el);
  }
  var id = store.next++;
  store.kept[id] = kept;
  var base = document.querySelector('base[href]');
  return JSON.stringify({ id: id, baseHref: base ? base.getAttribute('href') : '', elements: out });
})()
)JS";

} // namespace

// Starts the script, then spins a local loop that any of three events quits: the engine's
// callback, the single-shot timer or the page's destroyed signal. Afterwards, state->done and the
// page guard tell which of them happened.
QVariant runScriptAndWait(QWebEnginePage* page, const QString& script, std::chrono::milliseconds timeout,
                          quint32 worldId)
{
    if (!page)
        throw RuntimeError(QStringLiteral("The page is no longer available."));
    // The callback may come after a time-out: it only touches shared state.
    struct State {
        bool done = false;
        QVariant result;
        QPointer<QEventLoop> loop;
    };
    auto state = std::make_shared<State>();
    QEventLoop loop;
    state->loop = &loop;
    QPointer<QWebEnginePage> guard(page);
    page->runJavaScript(script, worldId, [state](const QVariant& result) {
        state->result = result;
        state->done = true;
        if (state->loop)
            state->loop->quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Without this, a page closed mid-wait would keep the loop running until the full timeout.
    QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
    timer.start(timeout);
    // The callback can already have run; QEventLoop::exec drops an earlier quit, so entering the
    // loop then would wait out the whole timeout.
    if (!state->done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    // A late callback now finds no loop and only stores its result.
    state->loop = nullptr;
    if (!state->done) {
        if (!guard)
            throw RuntimeError(QStringLiteral("The page was closed while its document was read."));
        throw RuntimeError(QStringLiteral("The page did not answer within %1 ms.").arg(timeout.count()));
    }
    return state->result;
}

std::shared_ptr<LiveDocument> LiveDocument::take(QWebEnginePage* page, std::chrono::milliseconds timeout)
{
    // %1 becomes the player's scheme prefix, so scripts whose src starts with zvruffle: are left
    // out of the element list.
    const QVariant result =
        runScriptAndWait(page, QString::fromUtf8(snapshotSource).arg(QStringLiteral("zvruffle:")), timeout);
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(result.toString().toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        throw RuntimeError(QStringLiteral("The page's document could not be read."));
    const QJsonObject root = json.object();
    std::shared_ptr<LiveDocument> doc(new LiveDocument);
    doc->m_page = page;
    doc->m_timeout = timeout;
    // The id is -1 when the answer has none. The destructor then deletes nothing, and an on-demand
    // innerHTML finds no kept entry and throws.
    doc->m_snapshotId = root.value(QLatin1String("id")).toInt(-1);
    // The address as the engine has it, read in the engine's own script
    // world: in theirs, the page's scripts may have replaced String or
    // location to pass for another page (a file: page above all).
    doc->m_location = runScriptAndWait(page, QStringLiteral("document.location.href"), timeout,
                                       QWebEngineScript::ApplicationWorld)
                          .toString();
    doc->m_baseHref = root.value(QLatin1String("baseHref")).toString();
    const QJsonArray elements = root.value(QLatin1String("elements")).toArray();
    doc->m_elements.reserve(elements.size());
    for (const QJsonValue& value : elements) {
        const QJsonArray fields = value.toArray();
        Element element;
        // Each entry is [tag, src or null, innerHTML or null]. A null third field marks an element
        // whose innerHTML is fetched later. An empty OBJECT gives "", so hasInnerHTML is true with
        // an empty string. A null src becomes an empty string.
        element.tagName = fields.at(0).toString();
        element.src = fields.at(1).toString();
        element.hasInnerHTML = fields.at(2).isString();
        element.innerHTML = fields.at(2).toString();
        doc->m_elements.append(std::move(element));
    }
    return doc;
}

// Fire and forget, with no wait. The store check in the script keeps it from throwing when a
// navigated page has no window.__zvSnapshots.
LiveDocument::~LiveDocument()
{
    if (m_page && m_snapshotId >= 0)
        m_page->runJavaScript(
            QStringLiteral("window.__zvSnapshots && delete window.__zvSnapshots.kept[%1];").arg(m_snapshotId));
}

// Shared bounds check for every per-element read: with three elements, index 3 or -1 throws and
// names the length.
const LiveDocument::Element& LiveDocument::at(int index) const
{
    if (index < 0 || index >= m_elements.size())
        throw RuntimeError(QStringLiteral("No element %1 in document.all (length %2).").arg(index).arg(m_elements.size()));
    return m_elements[index];
}

int LiveDocument::allLength() const
{
    return m_elements.size();
}

QString LiveDocument::tagName(int index) const
{
    return at(index).tagName;
}

// OBJECT entries were copied at snapshot time. Any other element is looked up in the page as
// kept[index], which lines up with the list because the snapshot's push() fills both arrays
// together. It is read through the store's inner(), so descendants the player replaced show as the
// page's own markup.
QString LiveDocument::innerHTML(int index) const
{
    const Element& element = at(index);
    if (element.hasInnerHTML)
        return element.innerHTML;
    const QVariant value = runScriptAndWait(
        m_page,
        QStringLiteral("(function () { var s = window.__zvSnapshots; var k = s && s.kept[%1];"
                       " return k ? String(s.inner(k[%2])) : null; })()")
            .arg(m_snapshotId)
            .arg(index),
        m_timeout);
    // Null comes back when the store or this snapshot's entry is gone, for example after the page
    // navigated to a new document.
    if (!value.isValid() || value.isNull())
        throw RuntimeError(QStringLiteral("The page has changed since its document was read."));
    return value.toString();
}

QString LiveDocument::src(int index) const
{
    return at(index).src;
}

QString LiveDocument::location() const
{
    return m_location;
}

QString LiveDocument::baseHref() const
{
    return m_baseHref;
}

} // namespace zv
