// The context-menu page's script, run the way the browser runs it: in a
// script engine with external.menuArguments, alert and an ActiveXObject
// constructor backed by the object model and a real hive.
#include "platform/objectmodel/automationclient.h"
#include "platform/objectmodel/serverregistration.h"
#include "platform/registry/registryhive.h"
#include "zorvane/common/runtimeerror.h"

#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <map>

using namespace zv;

namespace {

// Each is registered as ZorvaneDll.Zorvane against the test server in a different test: the first
// gives an object that records calls, the second one whose method fails.
const QString kRecorderClsid = QStringLiteral("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F12}");
const QString kFailingClsid = QStringLiteral("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F14}");

// A minimal script host: creates objects by ProgID and calls their methods.
class ScriptHost : public QObject {
    Q_OBJECT

public:
    // Holds references only, so the engine and registry must outlive the host.
    ScriptHost(QJSEngine& engine, const Registry& registry) : m_engine(engine), m_registry(registry) {}

    // Ids start at 1; when createObject throws RuntimeError, its message becomes a script
    // exception, so the page sees an error instead of an id.
    Q_INVOKABLE int create(const QString& progId)
    {
        try {
            m_objects[++m_next] = createObject(progId, m_registry);
            return m_next;
        } catch (const RuntimeError& e) {
            m_engine.throwError(e.message());
            return 0;
        }
    }
    // Lists the method names that ActiveXObject copies onto the script object.
    Q_INVOKABLE QStringList methods(int id) { return m_objects.at(id)->methodNames(); }
    Q_INVOKABLE QVariant invoke(int id, const QString& method, const QVariantList& args)
    {
        try {
            // A RuntimeError from the object becomes a script exception the page can catch, which
            // is how reportsFailingMethod gets its alert.
            return m_objects.at(id)->invoke(method, args);
        } catch (const RuntimeError& e) {
            m_engine.throwError(e.message());
            return QVariant();
        }
    }
    // Collected rather than shown, so tests can count and read each alert.
    Q_INVOKABLE void alert(const QString& text) { alerts.append(text); }

    QStringList alerts;

private:
    QJSEngine& m_engine;
    const Registry& m_registry;
    // Owns every created object for the host's lifetime, keyed by the id given to the script.
    std::map<int, std::unique_ptr<AutomationObject>> m_objects;
    int m_next = 0;
};

QString pageScript()
{
    QFile page(QString::fromUtf8(ZV_PAGE));
    // A page that cannot be opened gives an empty script, as does one without a script element
    // below.
    if (!page.open(QIODevice::ReadOnly))
        return QString();
    const QString html = QString::fromUtf8(page.readAll());
    // The greedy capture spans newlines and runs from the end of the first opening script tag to
    // the last closing tag, in any letter case.
    const auto match = QRegularExpression(QStringLiteral("<script[^>]*>(.*)</script>"),
                                          QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption)
                           .match(html);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

class TstZorvaneHtm : public QObject {
    Q_OBJECT

private slots:
    void init();
    void pageShipsBesideTheProgram();
    void callsTheObjectWithAddressAndTitle();
    void reportsUnregisteredObject();
    void reportsFailingMethod();

private:
    // Runs the page's script for a page with this address and title.
    QJSValue run(ScriptHost& host, QJSEngine& engine, const QString& url, const QString& title);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstZorvaneHtm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
}

QJSValue TstZorvaneHtm::run(ScriptHost& host, QJSEngine& engine, const QString& url, const QString& title)
{
    // Builds what the page reads from the browser: external.menuArguments.document with URL and
    // title.
    engine.globalObject().setProperty(QStringLiteral("host"), engine.newQObject(&host));
    QJSValue document = engine.newObject();
    document.setProperty(QStringLiteral("URL"), url);
    document.setProperty(QStringLiteral("title"), title);
    QJSValue menuArguments = engine.newObject();
    menuArguments.setProperty(QStringLiteral("document"), document);
    QJSValue external = engine.newObject();
    external.setProperty(QStringLiteral("menuArguments"), menuArguments);
    engine.globalObject().setProperty(QStringLiteral("external"), external);
    // alert forwards to host.alert; ActiveXObject gets an id from host.create and defines, on the
    // new object, one function per method name that calls host.invoke with its arguments as an
    // array.
    engine.evaluate(QStringLiteral(
        "function alert(text) { host.alert(String(text)); }\n"
        "function ActiveXObject(progId) {\n"
        "  var id = host.create(progId), self = this;\n"
        "  host.methods(id).forEach(function (name) {\n"
        "    self[name] = function () { return host.invoke(id, name, Array.prototype.slice.call(arguments)); };\n"
        "  });\n"
        "}\n"));
    // Named zorvane.htm so errors point at the page; the result lets tests check isError().
    return engine.evaluate(pageScript(), QStringLiteral("zorvane.htm"));
}

void TstZorvaneHtm::pageShipsBesideTheProgram()
{
    QVERIFY(QFileInfo::exists(QString::fromUtf8(ZV_PAGE)));
    const QString script = pageScript();
    QVERIFY(script.contains(QStringLiteral("new ActiveXObject(\"ZorvaneDll.Zorvane\")")));
    // Plain script the engine parses (wrapped in a function that is not run).
    QJSEngine engine;
    // Wrapping the script in a function expression parses it without running it; a syntax error
    // would give an error value, which is not callable.
    const QJSValue parsed = engine.evaluate(QStringLiteral("(function () {\n") + script + QStringLiteral("\n})"));
    QVERIFY2(parsed.isCallable(), qPrintable(parsed.toString()));
}

void TstZorvaneHtm::callsTheObjectWithAddressAndTitle()
{
    RegistryHive hive;
    QVERIFY(registerServerClass(hive, {QStringLiteral("ZorvaneDll.Zorvane"), kRecorderClsid},
                                QFileInfo(QString::fromUtf8(ZV_TEST_SERVER)).absoluteFilePath()));
    QJSEngine engine;
    ScriptHost host(engine, hive);
    // Non-ASCII text, a query string and quotes in the URL and a '|' in the title check that both
    // reach the object unaltered.
    const QString url = QStringLiteral("http://127.0.0.1:8080/flash/页面.html?a=1&b=\"2\"");
    const QJSValue result = run(host, engine, url, QStringLiteral("动画 | 标题"));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(host.alerts, QStringList());

    // A second object is created from the same registration; the checks rely on it seeing the one
    // call made by the page, joined as URL|title.
    auto recorder = createObject(QStringLiteral("ZorvaneDll.Zorvane"), hive);
    QCOMPARE(recorder->invoke(QStringLiteral("Calls"), {}).toInt(), 1);
    QCOMPARE(recorder->invoke(QStringLiteral("LastCall"), {}).toString(), url + QStringLiteral("|动画 | 标题"));
}

void TstZorvaneHtm::reportsUnregisteredObject()
{
    RegistryHive hive;
    QJSEngine engine;
    ScriptHost host(engine, hive);
    const QJSValue result = run(host, engine, QStringLiteral("http://host/"), QStringLiteral("t"));
    // The fresh hive has no registration, so create throws and the page's own catch turns the
    // message into one alert.
    QVERIFY2(!result.isError(), qPrintable(result.toString())); // the page catches it
    QCOMPARE(host.alerts.size(), 1);
    QVERIFY2(host.alerts[0].contains(QStringLiteral("\"ZorvaneDll.Zorvane\": the ProgID is not registered")),
             qPrintable(host.alerts[0]));
}

void TstZorvaneHtm::reportsFailingMethod()
{
    RegistryHive hive;
    QVERIFY(registerServerClass(hive, {QStringLiteral("ZorvaneDll.Zorvane"), kFailingClsid},
                                QFileInfo(QString::fromUtf8(ZV_TEST_SERVER)).absoluteFilePath()));
    QJSEngine engine;
    ScriptHost host(engine, hive);
    const QJSValue result = run(host, engine, QStringLiteral("http://host/"), QStringLiteral("t"));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(host.alerts.size(), 1);
    QVERIFY2(host.alerts[0].contains(QStringLiteral("the window could not be opened")), qPrintable(host.alerts[0]));
}

QTEST_GUILESS_MAIN(TstZorvaneHtm)
#include "tst_zorvanehtm.moc"
