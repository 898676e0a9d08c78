/*
 * Runs the scripts of a context-menu HTML page in a QJSEngine. runPage reads and decodes the page,
 * and extractScripts walks the gumbo tree for script elements; an external script's code is then
 * replaced by the text of its file. runScripts installs a prelude that defines the globals menu
 * pages expect and backs ActiveXObject with a ScriptBridge, which holds the created objects in a
 * handle table for one run. Each failure is shown through MessageBoxes and returned as a
 * MenuScriptResult.
 */
#include "menuscripthost.h"
#include "zorvane/common/codepage.h"
#include "zorvane/platform/messageboxes.h"
#include "zorvane/common/runtimeerror.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QObject>
#include <QStringDecoder>
#include <QUrl>
#include <gumbo.h>
#include <map>

namespace zv {

namespace {

// A UTF-8 byte order mark is stripped first. The body is then tried as strict UTF-8, and only if a
// sequence is invalid is the whole body decoded leniently in the system charset, so a page is
// never decoded partly one way and partly the other.
QString decodePage(const QByteArray& bytes)
{
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    // Stateless makes an incomplete sequence at the end count as an error instead of being held
    // back for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(body);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: a page in the system code page.
    return codepage::decodeLenient(body);
}

// Depth-first walk in document order. Text and comment nodes end the walk at once, and template
// contents are searched like element children. Once a script element is collected, its children
// are read only as text and are not walked further.
void collectScripts(const GumboNode* node, QList<PageScript>& out)
{
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_SCRIPT) {
        PageScript script;
        script.line = int(element.start_pos.line);
        // When both are present, type wins over language. When neither is present, language stays
        // empty, which isJScript counts as JScript.
        if (const GumboAttribute* type = gumbo_get_attribute(&element.attributes, "type"))
            script.language = QString::fromUtf8(type->value);
        else if (const GumboAttribute* language = gumbo_get_attribute(&element.attributes, "language"))
            script.language = QString::fromUtf8(language->value);
        if (const GumboAttribute* src = gumbo_get_attribute(&element.attributes, "src"))
            script.src = QString::fromUtf8(src->value);
        // The code is the concatenation of the element's text, whitespace and CDATA children; any
        // other kind of child is dropped.
        for (unsigned i = 0; i < element.children.length; ++i) {
            const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE
                || child->type == GUMBO_NODE_CDATA)
                script.code += QString::fromUtf8(child->v.text.text);
        }
        out.append(script);
        return;
    }
    for (unsigned i = 0; i < element.children.length; ++i)
        collectScripts(static_cast<const GumboNode*>(element.children.data[i]), out);
}

// The objects of one run, seen from the script as host.create/call/put. Each
// answer is {ok, value} or {ok: false, message}; the JS side throws.
class ScriptBridge : public QObject {
    Q_OBJECT
public:
    // Holds references only. The message boxes and the factory must outlive the bridge, and
    // runScripts keeps the bridge on its stack for the length of one run.
    ScriptBridge(MessageBoxes& messages, const ObjectFactory& objects)
        : m_messages(messages), m_objects(objects)
    {
    }

    // The script gets an integer handle for the new object. An unset factory and a null result
    // both give the same automation error. Handles count up from 1 for each bridge and are not
    // reused within a run.
    Q_INVOKABLE QVariantMap create(const QString& progId)
    {
        return guarded([&] {
            if (!m_objects)
                throw RuntimeError(QStringLiteral("Automation server can't create object: %1").arg(progId));
            auto object = m_objects(progId);
            if (!object)
                throw RuntimeError(QStringLiteral("Automation server can't create object: %1").arg(progId));
            const int handle = m_next++;
            m_live.emplace(handle, std::move(object));
            return QVariant(handle);
        });
    }

    // Forwards to the object's invoke. An unknown handle throws inside guarded, so the script
    // receives ok false with "The object has been released."
    Q_INVOKABLE QVariantMap call(int handle, const QString& method, const QVariantList& args)
    {
        return guarded([&] { return object(handle).invoke(method, args); });
    }

    Q_INVOKABLE QVariantMap put(int handle, const QString& name, const QVariant& value)
    {
        return guarded([&] {
            // Only an object derived from PropertyObject accepts assignments; for any other
            // object, a property assignment in the script raises this error.
            auto* withProperties = dynamic_cast<PropertyObject*>(&object(handle));
            if (!withProperties)
                throw RuntimeError(QStringLiteral("Object doesn't support this property or method: %1").arg(name));
            withProperties->setProperty(name, value);
            return QVariant();
        });
    }

    // Unlike the other calls, alert gives no answer map, and the prelude calls it directly rather
    // than through answer().
    Q_INVOKABLE void alert(const QString& text)
    {
        m_messages.msgBox(text, mb::OkOnly | 48 /* exclamation */, MenuScriptHost::messageTitle());
    }

private:
    // The returned reference stays valid only while m_live holds the object.
    AutomationObject& object(int handle)
    {
        const auto found = m_live.find(handle);
        if (found == m_live.end())
            throw RuntimeError(QStringLiteral("The object has been released."));
        return *found->second;
    }

    // Turns the body's result or exception into the map the prelude's answer() reads: either value
    // with ok true, or ok false with message. A RuntimeError keeps its own message, and any other
    // std::exception gives its what() text. Exceptions of other types are not caught here.
    template <typename Body>
    QVariantMap guarded(Body body)
    {
        QVariantMap answer;
        try {
            answer.insert(QStringLiteral("value"), body());
            answer.insert(QStringLiteral("ok"), true);
        } catch (const RuntimeError& error) {
            answer.insert(QStringLiteral("ok"), false);
            answer.insert(QStringLiteral("message"), error.message());
        } catch (const std::exception& error) {
            answer.insert(QStringLiteral("ok"), false);
            answer.insert(QStringLiteral("message"), QString::fromLocal8Bit(error.what()));
        }
        return answer;
    }

    MessageBoxes& m_messages;
    const ObjectFactory& m_objects;
    // Owns every object created in this run, so destroying the bridge at the end of runScripts
    // releases them all.
    std::map<int, std::unique_ptr<AutomationObject>> m_live;
    int m_next = 1;
};

// Sets up the globals a menu page's script expects.
const char preludeSource[] = R"JS(
(function (global, host, url, title) {
  function answer(r) {
    if (r.ok)
      return r.value;
    var e = new Error(r.message);
    e.description = r.message;
    e.number = -2146827859;
    throw e;
  }
  function ActiveXObject(progId) {
    var handle = answer(host.create(String(progId)));
    var target = { toString: function () { return '[object]'; } };
    return new Proxy(target, {
      get: function (t, name) {
        if (typeof name !== 'string')
          return undefined;
        if (name in t)
          return t[name];
        return function () {
          return answer(host.call(handle, name, Array.prototype.slice.call(arguments)));
        };
      },
      set: function (t, name, value) {
        answer(host.put(handle, String(name), value));
        return true;
      }
    });
  }
  var location = { href: url, toString: function () { return url; } };
  var doc = { URL: url, title: title, location: location, url: url };
  global.ActiveXObject = ActiveXObject;
  global.window = global;
  global.self = global;
  global.alert = function (text) { host.alert(text === undefined ? '' : String(text)); };
  global.close = function () {};
  global.external = { menuArguments: { document: doc, location: location } };
})
)JS";

} // namespace

// Parses with gumbo's default options, which read the bytes as UTF-8. The tree is freed before
// returning, and the PageScripts hold only QString copies of its text.
QList<PageScript> extractScripts(const QByteArray& html)
{
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.constData(), size_t(html.size()));
    QList<PageScript> scripts;
    if (output) {
        collectScripts(output->root, scripts);
        gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
    return scripts;
}

// Matches by substring after trimming and lowering the name: "text/javascript", "JScript.Encode"
// and "application/ecmascript" all pass, and "vbscript" does not.
bool isJScript(const QString& language)
{
    const QString name = language.trimmed().toLower();
    return name.isEmpty() || name.contains(QLatin1String("javascript")) || name.contains(QLatin1String("jscript"))
           || name.contains(QLatin1String("ecmascript"));
}

MenuScriptHost::MenuScriptHost(MessageBoxes& messages, ObjectFactory objects)
    : m_messages(messages), m_objects(std::move(objects))
{
}

// Checks the path in steps so the message names the reason: no path, a missing file, a folder, or
// an open failure. Each is shown through unreadable and returned as PageUnreadable.
MenuScriptResult MenuScriptHost::runPage(const QString& pageFile, const MenuArguments& args)
{
    auto unreadable = [&](const QString& why) {
        const QString text = QStringLiteral("Cannot open the menu page \"%1\": %2").arg(pageFile, why);
        m_messages.msgBox(text, mb::OkOnly | mb::Critical, messageTitle());
        return MenuScriptResult{MenuScriptResult::Status::PageUnreadable, text};
    };
    if (pageFile.isEmpty())
        return unreadable(QStringLiteral("the menu entry names no local page."));
    const QFileInfo info(pageFile);
    if (!info.exists())
        return unreadable(QStringLiteral("the file does not exist."));
    if (info.isDir())
        return unreadable(QStringLiteral("it is a folder."));
    QFile file(pageFile);
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    const QByteArray bytes = file.readAll();
    file.close();

    // The decoded page is re-encoded as UTF-8 for gumbo, whatever charset the file was in.
    QList<PageScript> scripts = extractScripts(decodePage(bytes).toUtf8());
    // External scripts load from beside the page.
    for (PageScript& script : scripts) {
        // External scripts in other languages are left unread, since runScripts skips them anyway.
        if (script.src.isEmpty() || !isJScript(script.language))
            continue;
        // A relative src resolves against the page's folder, and an absolute one stands as it is.
        // A file: address is turned into its local path first.
        const QString path = QFileInfo(info.dir(), script.src.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ? QUrl(script.src).toLocalFile() : script.src).absoluteFilePath();
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly))
            return unreadable(QStringLiteral("its script \"%1\" cannot be read: %2").arg(script.src, source.errorString()));
        script.code = decodePage(source.readAll());
        // The code now comes from the script file, so error lines count from that file's first
        // line.
        script.line = 1;
    }
    return runScripts(scripts, pageFile, args);
}

// Each run gets a fresh engine and bridge, so globals and objects from one page never reach the
// next.
MenuScriptResult MenuScriptHost::runScripts(const QList<PageScript>& scripts, const QString& origin,
                                            const MenuArguments& args)
{
    ScriptBridge bridge(m_messages, m_objects);
    QJSEngine engine;
    engine.installExtensions(QJSEngine::ConsoleExtension);
    // The prelude evaluates to a function. Calling it with the global object, the bridge, the URL
    // and the title defines the globals before any page script runs.
    QJSValue prelude = engine.evaluate(QString::fromUtf8(preludeSource));
    const QJSValue host = engine.newQObject(&bridge);
    // The bridge lives in this stack frame. C++ ownership stops the engine from deleting it when
    // the JS wrapper is collected.
    QJSEngine::setObjectOwnership(&bridge, QJSEngine::CppOwnership);
    prelude.call({engine.globalObject(), host, args.url, args.title});

    MenuScriptResult result;
    for (const PageScript& script : scripts) {
        if (!isJScript(script.language))
            continue;
        // In messages, an external script is named by its src and an inline one by the page.
        const QString fileName = script.src.isEmpty() ? origin : script.src;
        // All scripts share one global object, so definitions from an earlier script are visible
        // to later ones. A script that fails does not stop the scripts after it.
        const QJSValue outcome = engine.evaluate(script.code, fileName, script.line);
        if (outcome.isError()) {
            const QString text = QStringLiteral("Error in the script of \"%1\", line %2:\n%3")
                                     .arg(fileName)
                                     .arg(outcome.property(QStringLiteral("lineNumber")).toInt())
                                     .arg(outcome.toString());
            m_messages.msgBox(text, mb::OkOnly | mb::Critical, messageTitle());
            // Every error is shown, but only the first one is kept in the result.
            if (result.ok())
                result = {MenuScriptResult::Status::ScriptError, text};
        }
    }
    return result;
}

} // namespace zv

#include "menuscripthost.moc"
