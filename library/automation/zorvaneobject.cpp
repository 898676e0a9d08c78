#include "automation/zorvaneobject.h"

#include "objectmodel/dispatchobject.h"

namespace zv {

namespace {

// Until the entry object lands: the method takes its two optional strings and
// returns the empty string.
class ZorvaneObject : public DispatchObject {
public:
    ZorvaneObject()
        : DispatchObject(QString::fromLatin1(kZorvaneProgId))
    {
        addMethod(QStringLiteral("Zorvane"), 0, 2, [](const QVariantList&) { return QVariant(QString()); });
    }
};

} // namespace

std::unique_ptr<AutomationObject> createZorvaneAutomationObject()
{
    return std::make_unique<ZorvaneObject>();
}

} // namespace zv
