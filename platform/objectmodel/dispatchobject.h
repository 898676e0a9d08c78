#pragma once
#include "zorvane/platform/automation.h"
#include <QList>
#include <QString>
#include <functional>

namespace zv {

// An automation object whose methods are a table of names and bodies, for
// server libraries. It finds the method without regard to case, checks the
// argument count, and fills the arguments the caller left out with invalid
// QVariants, so a body always sees maxArgs arguments.
class DispatchObject : public AutomationObject {
public:
    using Method = std::function<QVariant(const QVariantList& args)>;

    // className names the object in error messages ("Server.Class").
    explicit DispatchObject(QString className);

    QVariant invoke(const QString& method, const QVariantList& args) override;
    QStringList methodNames() const override;

protected:
    void addMethod(const QString& name, int minArgs, int maxArgs, Method body);

private:
    struct Entry {
        QString name;
        int minArgs = 0;
        int maxArgs = 0;
        Method body;
    };
    QString m_className;
    QList<Entry> m_methods;
};

} // namespace zv
