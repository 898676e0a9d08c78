// The library's exported entry points: self-registration and the class factory
// of the in-process automation server (the ABI is described in
// zorvane/platform/automation.h).
#include "library/automation/zorvaneobject.h"

#include "platform/objectmodel/serverregistration.h"
#include "platform/registry/registryhive.h"
#include "zorvane/common/runtimeerror.h"

#include <QString>
#include <atomic>

// C linkage keeps the entry-point names unmangled, and default visibility exports them from the
// shared library, so a loader can find them by name.
#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Atomic because objects may be created and released on different threads, since the library keeps
// its state per calling thread.
std::atomic<int> gLiveObjects{0};

// Counts the library's live objects for DllCanUnloadNow.
class CountedObject : public zv::AutomationObject {
public:
    // Every object the factory hands out is wrapped here, so the count rises once per created
    // object and falls once when each is destroyed.
    explicit CountedObject(std::unique_ptr<zv::AutomationObject> inner)
        : m_inner(std::move(inner)) { ++gLiveObjects; }
    ~CountedObject() override { --gLiveObjects; }
    QVariant invoke(const QString& method, const QVariantList& args) override { return m_inner->invoke(method, args); }
    QStringList methodNames() const override { return m_inner->methodNames(); }

private:
    std::unique_ptr<zv::AutomationObject> m_inner;
};

class ZorvaneFactory : public zv::AutomationClassFactory {
public:
    // A null inner object becomes a thrown RuntimeError rather than a null result, and the count
    // rises only when an object really exists.
    std::unique_ptr<zv::AutomationObject> createInstance() override
    {
        auto object = zv::createZorvaneAutomationObject();
        if (!object)
            throw zv::RuntimeError(QStringLiteral("The object %1 could not be created").arg(QLatin1String(zv::kZorvaneProgId)));
        return std::make_unique<CountedObject>(std::move(object));
    }
};

// Registration and unregistration both take the ProgID and class id from here, so the two always
// name the same pair.
zv::ServerClass zorvaneClass()
{
    return {QString::fromLatin1(zv::kZorvaneProgId), QString::fromLatin1(zv::kZorvaneClsid)};
}

} // namespace

ZV_EXPORT int DllRegisterServer(void)
{
    try {
        // The module's own file is found from the address of this function; an empty path returns
        // Fail before the registry is touched.
        const QString path = zv::moduleFilePath(reinterpret_cast<const void*>(&DllRegisterServer));
        if (path.isEmpty())
            return zv::hresult::Fail;
        zv::RegistryHive hive;
        return zv::registerServerClass(hive, zorvaneClass(), path) ? zv::hresult::Ok : zv::hresult::Fail;
    } catch (...) {
        return zv::hresult::Fail; // nothing may leave a C entry point
    }
}

ZV_EXPORT int DllUnregisterServer(void)
{
    try {
        zv::RegistryHive hive;
        return zv::unregisterServerClass(hive, zorvaneClass()) ? zv::hresult::Ok : zv::hresult::Fail;
    } catch (...) {
        return zv::hresult::Fail;
    }
}

ZV_EXPORT zv::AutomationClassFactory* DllGetClassObject(const char* clsid)
{
    // Built on the first call and never freed: callers get a pointer they must not delete.
    static ZorvaneFactory factory;
    // The class id is compared without regard to case; a null or any other id yields nullptr.
    if (!clsid || QString::fromUtf8(clsid).compare(QLatin1String(zv::kZorvaneClsid), Qt::CaseInsensitive) != 0)
        return nullptr;
    return &factory;
}

ZV_EXPORT int DllCanUnloadNow(void)
{
    // Ok only once no wrapped object is alive, otherwise False.
    return gLiveObjects.load() == 0 ? zv::hresult::Ok : zv::hresult::False;
}
