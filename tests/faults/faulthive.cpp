// zv_faulthive ROLE HIVE COUNT
// One side of the test of the library and the bridge using one hive at once.
// Waits for a line on standard input (so both start together), then COUNT
// times:
//   library: saves the settings the library keeps (RuridAderPath = "/dir<i>/",
//            RuridAderTool = i) and writes a key of its own, Software\Faults\Library\K<i>;
//   bridge:  reads RuridAderTool as the bridge does and checks it never goes
//            back or disappears once seen, and writes Software\Faults\Bridge\K<i>.
// Exit 0 when every write held; 1 on a failed write, 4 when a read went back.
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"

#include <QString>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const QString role = QString::fromLocal8Bit(argv[1]);
    zv::RegistryHive hive(QString::fromLocal8Bit(argv[2]));
    zv::RegistrySettings settings(hive);
    const int count = QString::fromLocal8Bit(argv[3]).toInt();
    const QString app = QStringLiteral("Zorvane");
    const QString section = QStringLiteral("RuridAder");
    char line[16];
    if (!std::fgets(line, sizeof line, stdin))
        return 3;

    int lastSeen = -1;
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        if (role == QLatin1String("library")) {
            if (!settings.saveSetting(app, section, QStringLiteral("RuridAderPath"), QStringLiteral("/dir") + n + u'/'))
                return 1;
            if (!settings.saveSetting(app, section, QStringLiteral("RuridAderTool"), n))
                return 1;
            if (!hive.setString(QStringLiteral("Software\\Faults\\Library\\K") + n, QStringLiteral("n"), n))
                return 1;
        } else {
            const std::optional<QString> tool = settings.readSetting(app, section, QStringLiteral("RuridAderTool"));
            if (tool) {
                bool ok = false;
                const int seen = tool->toInt(&ok);
                if (!ok || seen < lastSeen) {
                    std::fprintf(stderr, "RuridAderTool went from %d to %s\n", lastSeen, qPrintable(*tool));
                    return 4;
                }
                lastSeen = seen;
            } else if (lastSeen >= 0) {
                std::fprintf(stderr, "RuridAderTool disappeared after %d\n", lastSeen);
                return 4;
            }
            if (!hive.setString(QStringLiteral("Software\\Faults\\Bridge\\K") + n, QStringLiteral("n"), n))
                return 1;
        }
    }
    return 0;
}
