// zv_hivewriter HIVE PREFIX COUNT
// Waits for a line on standard input, then writes COUNT keys
// "Software\Race\PREFIX\Key<i>" (value "n" = i) and the value PREFIX<i> under
// the shared key "Software\Race\Shared". Exits 1 on the first failed write.
#include "platform/registry/registryhive.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    zv::RegistryHive hive(QString::fromLocal8Bit(argv[1]));
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        if (!hive.setString(QStringLiteral("Software\\Race\\") + prefix + QStringLiteral("\\Key") + n,
                            QStringLiteral("n"), n))
            return 1;
        if (i % 10 == 0
            && !hive.setString(QStringLiteral("Software\\Race\\Shared"), prefix + n, n))
            return 1;
    }
    return 0;
}
