// A small automation server for the object-model tests. Serves:
//   ZvTest.Echo      {6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F11}
//     Echo(a, b, c)  -> the arguments joined by "|", "<missing>" for one left out
//     Fail()         -> zv::RuntimeError "the test object failed as asked"
//     Foreign()      -> std::logic_error "plain C++ error"
//   ZvTest.Recorder  {6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F12}
//     Zorvane(url, title) records its arguments and returns ""
//     LastCall()     -> the recorded arguments joined by "|", "" when none yet
//     Calls()        -> how many times Zorvane was called
//   {6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F13}: a factory that cannot create its object
//   {6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F14}: Zorvane() always fails
// The tests register the classes themselves.
#include "platform/objectmodel/dispatchobject.h"
#include "zorvane/common/runtimeerror.h"

#include <QStringList>
#include <stdexcept>

#define ZV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

QString describe(const QVariantList& args)
{
    QStringList parts;
    for (const QVariant& arg : args)
        parts.append(arg.isValid() ? arg.toString() : QStringLiteral("<missing>"));
    return parts.join(QLatin1Char('|'));
}

class EchoObject : public zv::DispatchObject {
public:
    EchoObject()
        : DispatchObject(QStringLiteral("ZvTest.Echo"))
    {
        addMethod(QStringLiteral("Echo"), 0, 3, [](const QVariantList& args) { return QVariant(describe(args)); });
        addMethod(QStringLiteral("Fail"), 0, 0, [](const QVariantList&) -> QVariant {
            throw zv::RuntimeError(QStringLiteral("the test object failed as asked"));
        });
        addMethod(QStringLiteral("Foreign"), 0, 0, [](const QVariantList&) -> QVariant {
            throw std::logic_error("plain C++ error");
        });
    }
};

QString gLastCall;
int gCalls = 0;

class RecorderObject : public zv::DispatchObject {
public:
    RecorderObject()
        : DispatchObject(QStringLiteral("ZvTest.Recorder"))
    {
        addMethod(QStringLiteral("Zorvane"), 0, 2, [](const QVariantList& args) {
            gLastCall = describe(args);
            ++gCalls;
            return QVariant(QString());
        });
        addMethod(QStringLiteral("LastCall"), 0, 0, [](const QVariantList&) { return QVariant(gLastCall); });
        addMethod(QStringLiteral("Calls"), 0, 0, [](const QVariantList&) { return QVariant(gCalls); });
    }
};

class FailingObject : public zv::DispatchObject {
public:
    FailingObject()
        : DispatchObject(QStringLiteral("ZvTest.Failing"))
    {
        addMethod(QStringLiteral("Zorvane"), 0, 2, [](const QVariantList&) -> QVariant {
            throw zv::RuntimeError(QStringLiteral("the window could not be opened"));
        });
    }
};

template <typename T>
class Factory : public zv::AutomationClassFactory {
public:
    std::unique_ptr<zv::AutomationObject> createInstance() override { return std::make_unique<T>(); }
};

class BrokenFactory : public zv::AutomationClassFactory {
public:
    std::unique_ptr<zv::AutomationObject> createInstance() override
    {
        throw zv::RuntimeError(QStringLiteral("the test class cannot be created"));
    }
};

} // namespace

ZV_EXPORT zv::AutomationClassFactory* DllGetClassObject(const char* clsid)
{
    static Factory<EchoObject> echo;
    static Factory<RecorderObject> recorder;
    static BrokenFactory broken;
    static Factory<FailingObject> failing;
    const QString id = QString::fromUtf8(clsid ? clsid : "").toUpper();
    if (id == QLatin1String("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F11}"))
        return &echo;
    if (id == QLatin1String("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F12}"))
        return &recorder;
    if (id == QLatin1String("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F13}"))
        return &broken;
    if (id == QLatin1String("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F14}"))
        return &failing;
    return nullptr;
}
