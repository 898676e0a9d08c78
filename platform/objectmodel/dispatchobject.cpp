/*
 * Gives a subclass a table of named methods with argument bounds, and dispatches invoke calls
 * through it. The first entry whose name matches without regard to case is checked for its
 * argument count, its arguments are padded up to the maximum, and its body runs. A name with no
 * entry throws.
 */
#include "platform/objectmodel/dispatchobject.h"

#include "zorvane/common/runtimeerror.h"

namespace zv {

DispatchObject::DispatchObject(QString className)
    : m_className(std::move(className))
{
}

void DispatchObject::addMethod(const QString& name, int minArgs, int maxArgs, Method body)
{
    m_methods.append(Entry{name, minArgs, maxArgs, std::move(body)});
}

QStringList DispatchObject::methodNames() const
{
    QStringList names;
    for (const Entry& entry : m_methods)
        names.append(entry.name);
    return names;
}

QVariant DispatchObject::invoke(const QString& method, const QVariantList& args)
{
    for (const Entry& entry : m_methods) {
        if (entry.name.compare(method, Qt::CaseInsensitive) != 0)
            continue;
        // With minArgs 1 and maxArgs 3 the message says "1 to 3"; with 2 and 2 it says "2".
        if (args.size() < entry.minArgs || args.size() > entry.maxArgs) {
            const QString expected = entry.minArgs == entry.maxArgs
                ? QString::number(entry.minArgs)
                : QStringLiteral("%1 to %2").arg(entry.minArgs).arg(entry.maxArgs);
            throw RuntimeError(QStringLiteral("The method \"%1\" of %2 takes %3 arguments, not %4")
                                   .arg(entry.name, m_className, expected)
                                   .arg(args.size()));
        }
        // Pads a copy of the caller's list: with maxArgs 3 and one argument, the body gets three,
        // the last two invalid.
        QVariantList padded = args;
        while (padded.size() < entry.maxArgs)
            padded.append(QVariant());
        return entry.body(padded);
    }
    throw RuntimeError(QStringLiteral("The object %1 has no method \"%2\"").arg(m_className, method));
}

} // namespace zv
