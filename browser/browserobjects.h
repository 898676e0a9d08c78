#pragma once
#include "platform/browser/browserautomation.h"
#include "menuscripthost.h"

namespace zv {

class Registry;

// The application object as a script sees it: Navigate(url) and the
// property Visible.
class BrowserApplicationObject : public PropertyObject {
public:
    explicit BrowserApplicationObject(std::unique_ptr<BrowserApplication> application);
    QVariant invoke(const QString& method, const QVariantList& args) override;
    QStringList methodNames() const override;
    void setProperty(const QString& name, const QVariant& value) override;

private:
    std::unique_ptr<BrowserApplication> m_application;
};

// The objects new ActiveXObject(progId) makes in the browser's menu pages:
// the browser application object for "internetExplorer.Application" (any
// case), every other ProgID through the object model (the hive's classes).
ObjectFactory browserObjectFactory(const Registry& registry, BrowserAutomation& browser);

} // namespace zv
