// A small in-process automation server for the browser's tests: the class
// "ZvTest.Recorder" appends each Record call's arguments to the file named by
// the environment variable ZV_TEST_RECORD, one line "arg1|arg2"; Fail throws
// an automation error.
#include "platform/objectmodel/dispatchobject.h"
#include "platform/objectmodel/serverregistration.h"
#include "platform/registry/registryhive.h"
#include "zorvane/common/runtimeerror.h"
#include <QFile>

// C linkage and default visibility keep the entry points findable by their plain names, which
// registerRecorder relies on when it resolves DllRegisterServer.
#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// DllGetClassObject matches requests against this clsid case-insensitively; the progId is how the
// menu page creates the object.
const char progId[] = "ZvTest.Recorder";
const char clsid[] = "{6A0E1C52-3B7D-4E0F-9C21-5D8E7F4A1B30}";

class Recorder : public zv::DispatchObject {
public:
    Recorder() : DispatchObject(QString::fromLatin1(progId))
    {
        // The file is reopened in Append mode on every call, so lines accumulate across calls and
        // processes. A missing argument becomes empty through args.value, so a call with one
        // argument writes "arg1|".
        addMethod(QStringLiteral("Record"), 0, 2, [](const QVariantList& args) {
            QFile file(qEnvironmentVariable("ZV_TEST_RECORD"));
            if (!file.open(QIODevice::Append))
                throw zv::RuntimeError(QStringLiteral("cannot record into %1").arg(file.fileName()));
            file.write((args.value(0).toString() + QLatin1Char('|') + args.value(1).toString() + QLatin1Char('\n'))
                           .toUtf8());
            return QVariant(QString());
        });
        // The return type is spelled out because the body only throws.
        addMethod(QStringLiteral("Fail"), 0, 0, [](const QVariantList&) -> QVariant {
            throw zv::RuntimeError(QStringLiteral("the recorder was asked to fail"));
        });
    }
};

class Factory : public zv::AutomationClassFactory {
public:
    // Each request gets a new Recorder.
    std::unique_ptr<zv::AutomationObject> createInstance() override { return std::make_unique<Recorder>(); }
};

zv::ServerClass recorderClass()
{
    return {QString::fromLatin1(progId), QString::fromLatin1(clsid)};
}

} // namespace

// Registers the progId and clsid against this library's own file, found from the address of this
// function. zv::hresult::Ok is what registerRecorder accepts as success.
ZV_EXPORT int DllRegisterServer(void)
{
    zv::RegistryHive hive;
    const QString path = zv::moduleFilePath(reinterpret_cast<const void*>(&DllRegisterServer));
    return zv::registerServerClass(hive, recorderClass(), path) ? zv::hresult::Ok : zv::hresult::Fail;
}

ZV_EXPORT int DllUnregisterServer(void)
{
    zv::RegistryHive hive;
    return zv::unregisterServerClass(hive, recorderClass()) ? zv::hresult::Ok : zv::hresult::Fail;
}

// The factory is created once and shared; a null id or any other clsid gets nullptr.
ZV_EXPORT zv::AutomationClassFactory* DllGetClassObject(const char* id)
{
    static Factory factory;
    return id && QString::fromUtf8(id).compare(QLatin1String(clsid), Qt::CaseInsensitive) == 0 ? &factory : nullptr;
}

// Always answers False, so the library is never reported as unloadable.
ZV_EXPORT int DllCanUnloadNow(void)
{
    return zv::hresult::False;
}
