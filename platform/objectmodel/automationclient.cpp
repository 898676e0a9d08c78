/*
 * Turns a ProgID into a live automation object by looking up its CLSID in the current user's
 * registry, then the absolute library path under InprocServer32, loading that library with dlopen
 * and asking its DllGetClassObject for the class factory. Each step that finds nothing or an
 * invalid value throws a RuntimeError naming the ProgID. Every call into the server library runs
 * through guarded, so only RuntimeError leaves it. The created object is wrapped in ClientObject,
 * whose calls go through guarded in the same way.
 */
#include "platform/objectmodel/automationclient.h"

#include "zorvane/platform/registry.h"
#include "zorvane/common/runtimeerror.h"

#include <QFileInfo>
#include <dlfcn.h>
#include <exception>

namespace zv {

namespace {

// Being noreturn lets createObject chain its checks without else branches; each message starts
// with the ProgID the caller asked for.
[[noreturn]] void fail(const QString& progId, const QString& reason)
{
    throw RuntimeError(QStringLiteral("Cannot create the object \"%1\": %2").arg(progId, reason));
}

// Runs a call into a server library and lets only zv::RuntimeError out.
template <typename Call>
auto guarded(const QString& what, Call call) -> decltype(call())
{
    // The return type follows the call, so the same wrapper serves factories, objects, variants
    // and name lists; a RuntimeError passes unchanged, while any other exception keeps only its
    // text under the given description.
    try {
        return call();
    } catch (const RuntimeError&) {
        throw;
    } catch (const std::exception& e) {
        throw RuntimeError(QStringLiteral("%1 failed: %2").arg(what, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        throw RuntimeError(QStringLiteral("%1 failed with an unknown error").arg(what));
    }
}

// The object handed to the client: forwards to the server's object.
class ClientObject : public AutomationObject {
public:
    // Owns the server's object; the library stays loaded because its handle is never closed, so
    // the object's code outlives this wrapper.
    ClientObject(QString progId, std::unique_ptr<AutomationObject> inner)
        : m_progId(std::move(progId)), m_inner(std::move(inner)) {}

    QVariant invoke(const QString& method, const QVariantList& args) override
    {
        // The method name and ProgID go into the error prefix, so a failure deep in the server
        // still says which call failed.
        return guarded(QStringLiteral("The method \"%1\" of %2").arg(method, m_progId),
                       [&] { return m_inner->invoke(method, args); });
    }

    QStringList methodNames() const override
    {
        return guarded(QStringLiteral("Listing the methods of %1").arg(m_progId),
                       [&] { return m_inner->methodNames(); });
    }

private:
    QString m_progId;
    std::unique_ptr<AutomationObject> m_inner;
};

// A key path component taken from outside must name exactly one key.
bool isSingleComponent(const QString& name)
{
    // A name is rejected when it is blank, holds a backslash, CR, LF or NUL; for example
    // "X\\CLSID" would reach another key's path and is refused.
    return !name.trimmed().isEmpty() && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('\n'))
        && !name.contains(QLatin1Char('\r')) && !name.contains(QChar(0));
}

} // namespace

std::unique_ptr<AutomationObject> createObject(const QString& progId, const Registry& registry)
{
    if (!isSingleComponent(progId))
        fail(progId, QStringLiteral("this is not a valid ProgID"));

    const QString progIdKey = QStringLiteral("Software\\Classes\\") + progId + QStringLiteral("\\CLSID");
    // Reads the default value; a missing key or value becomes empty and is reported as
    // unregistered.
    const QString clsid = registry.readString(progIdKey, QString()).value_or(QString()).trimmed();
    if (clsid.isEmpty())
        fail(progId, QStringLiteral("the ProgID is not registered (no class under HKEY_CURRENT_USER\\%1)").arg(progIdKey));
    if (!isSingleComponent(clsid))
        fail(progId, QStringLiteral("the registered class \"%1\" is not a valid CLSID").arg(clsid));

    const QString serverKey = QStringLiteral("Software\\Classes\\CLSID\\") + clsid + QStringLiteral("\\InprocServer32");
    const QString path = registry.readString(serverKey, QString()).value_or(QString());
    if (path.trimmed().isEmpty())
        fail(progId, QStringLiteral("no library is registered for the class %1 (no HKEY_CURRENT_USER\\%2)").arg(clsid, serverKey));
    // A bare name would be looked up on the loader's search path: only the
    // registered file itself is loaded.
    if (!QFileInfo(path).isAbsolute())
        fail(progId, QStringLiteral("the library registered for the class %1, \"%2\", is not an absolute path").arg(clsid, path));
    if (!QFileInfo(path).isFile())
        fail(progId, QStringLiteral("the library %1 registered for the class %2 does not exist").arg(path, clsid));

    // The handle is never closed: objects, factories and whatever the library
    // registered with Qt must stay valid for the life of the process.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // With RTLD_NOW a symbol the library cannot resolve makes dlopen fail here, rather than at a
    // later call into it.
    if (!handle) {
        const char* reason = dlerror();
        fail(progId, QStringLiteral("the library %1 could not be loaded: %2")
                         .arg(path, reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason")));
    }
    auto getClassObject = reinterpret_cast<ZvDllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!getClassObject)
        fail(progId, QStringLiteral("the library %1 has no entry point DllGetClassObject").arg(path));

    // Kept in a named local so the pointer given to the library stays valid for the whole call.
    const QByteArray clsidText = clsid.toUtf8();
    AutomationClassFactory* factory = guarded(QStringLiteral("Asking %1 for the class %2").arg(path, clsid),
                                              [&] { return getClassObject(clsidText.constData()); });
    // A null factory means the library does not serve this CLSID.
    if (!factory)
        fail(progId, QStringLiteral("the class %1 is not available from the library %2").arg(clsid, path));

    std::unique_ptr<AutomationObject> object = guarded(QStringLiteral("Creating the object \"%1\"").arg(progId),
                                                       [&] { return factory->createInstance(); });
    if (!object)
        fail(progId, QStringLiteral("the class %1 of the library %2 created no object").arg(clsid, path));
    // Wrapped so that later calls from the client also raise only RuntimeError.
    return std::make_unique<ClientObject>(progId, std::move(object));
}

} // namespace zv
