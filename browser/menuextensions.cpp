/*
 * Reads the page context-menu entries from the registry and turns an entry's page value into a
 * local file path. readMenuExtensions pairs each subkey name under menuExtKeyPath with its default
 * value, and menuPageFile then decides whether that value names a file this browser can run.
 */
#include "menuextensions.h"
#include "zorvane/platform/registry.h"
#include <QUrl>

namespace zv {

QList<MenuExtension> readMenuExtensions(const Registry& registry)
{
    const QString root = QString::fromLatin1(menuExtKeyPath);
    QList<MenuExtension> entries;
    for (const QString& name : registry.subKeys(root)) {
        // A subkey without a default value still gives an entry, with an empty page.
        const QString page = registry.readString(root + QLatin1Char('\\') + name, QString()).value_or(QString());
        entries.append({name, page});
    }
    return entries;
}

QString menuPageFile(const QString& value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (trimmed.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(trimmed).toLocalFile();
    const int colon = trimmed.indexOf(QLatin1Char(':'));
    // "http://…", "res://…": not a file this browser can run.
    if (colon > 1 && trimmed.mid(colon, 3) == QLatin1String("://"))
        return {};
    return trimmed;
}

} // namespace zv
