// zorvane-hive: the current user's hive from the command line.
//   zorvane-hive get KEY [NAME]      prints a string value (the default value without NAME)
//   zorvane-hive keys KEY            prints the subkeys, one a line
//   zorvane-hive delete KEY          removes a key with its subkeys
// Exit 0 on success, 1 when the key or value is not there or cannot be
// removed, 2 for bad arguments.
#include "platform/registry/registryhive.h"
#include <QCoreApplication>
#include <cstdio>

namespace {

int usage()
{
    std::fputs("usage: zorvane-hive get KEY [NAME] | keys KEY | delete KEY\n"
               "The hive is $XDG_CONFIG_HOME/zorvane/HKEY_CURRENT_USER.reg (~/.config by default);\n"
               "key paths use \\ between components.\n",
               stderr);
    return 2;
}

void printLine(const QString& text)
{
    std::fputs(qPrintable(text), stdout);
    std::fputc('\n', stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2)
        return usage();
    const QString command = args.at(0);
    const QString key = args.at(1);
    zv::RegistryHive hive;
    if (command == QLatin1String("get") && args.size() <= 3) {
        const auto value = hive.readString(key, args.value(2));
        if (!value)
            return 1;
        printLine(*value);
        return 0;
    }
    if (command == QLatin1String("keys") && args.size() == 2) {
        if (!hive.openKey(key))
            return 1;
        for (const QString& child : hive.subKeys(key))
            printLine(child);
        return 0;
    }
    if (command == QLatin1String("delete") && args.size() == 2)
        return hive.deleteKey(key) ? 0 : 1;
    return usage();
}
