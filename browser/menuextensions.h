#pragma once
#include <QList>
#include <QString>

namespace zv {

class Registry;

// The page context-menu extensions: one subkey per entry under this key of
// the current user's hive; the subkey's name is the entry's text and its
// default value names the page the entry runs.
inline constexpr char menuExtKeyPath[] = "Software\\Microsoft\\Internet Explorer\\MenuExt";

struct MenuExtension {
    QString name;  // the text of the menu entry
    QString page;  // the default value as written (a path or a file address); may be empty
};

// The entries as the hive holds them now, in the hive's order.
QList<MenuExtension> readMenuExtensions(const Registry& registry);

// The local file a menu page value names: a file address is turned into its
// path, anything else is taken as a path. Empty when the value names no local
// file (an empty value, an http address).
QString menuPageFile(const QString& value);

} // namespace zv
