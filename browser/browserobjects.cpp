/*
 * Supplies the objects that menu-page scripts create: the factory returns a wrapper around a new
 * BrowserApplication when the ProgID matches the browser's, compared without case, and passes
 * every other ProgID to createObject with the registry. The wrapper forwards Navigate and the
 * Visible property to the application it owns and throws RuntimeError for any other name, with the
 * message a script expects for an unsupported member.
 */
#include "browserobjects.h"
#include "platform/objectmodel/automationclient.h"
#include "zorvane/common/runtimeerror.h"

namespace zv {

BrowserApplicationObject::BrowserApplicationObject(std::unique_ptr<BrowserApplication> application)
    : m_application(std::move(application))
{
}

QVariant BrowserApplicationObject::invoke(const QString& method, const QVariantList& args)
{
    if (method.compare(QLatin1String("Navigate"), Qt::CaseInsensitive) == 0) {
        // An invalid first argument counts as missing, so Navigate(undefined) fails just as
        // Navigate() does.
        if (args.isEmpty() || !args.first().isValid())
            throw RuntimeError(QStringLiteral("Navigate: argument not optional"));
        m_application->navigate(args.first().toString());
        return {};
    }
    throw RuntimeError(QStringLiteral("Object doesn't support this property or method: %1").arg(method));
}

QStringList BrowserApplicationObject::methodNames() const
{
    return {QStringLiteral("Navigate")};
}

void BrowserApplicationObject::setProperty(const QString& name, const QVariant& value)
{
    if (name.compare(QLatin1String("Visible"), Qt::CaseInsensitive) != 0)
        throw RuntimeError(QStringLiteral("Object doesn't support this property or method: %1").arg(name));
    m_application->setVisible(value.toBool());
}

ObjectFactory browserObjectFactory(const Registry& registry, BrowserAutomation& browser)
{
    // The lambda keeps references to registry and browser, so both must outlive every copy of the
    // factory.
    return [&registry, &browser](const QString& progId) -> std::unique_ptr<AutomationObject> {
        if (progId.compare(QLatin1String(browserApplicationProgId), Qt::CaseInsensitive) == 0)
            return std::make_unique<BrowserApplicationObject>(browser.createApplication());
        return createObject(progId, registry);
    };
}

} // namespace zv
