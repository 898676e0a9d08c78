#pragma once
#include "library/core/mflashdefdll.h"
#include "library/favorites/packlist.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace zv::test {

// A private library folder and registry hive for each test function, and a
// fresh library state over that folder.
class FavoritesFixture {
public:
    FavoritesFixture()
    {
        // The hive follows XDG_CONFIG_HOME; set it before anything reads it.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configDir.path()));
        // The user's data folder stays private to the test.
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataDir.path()));
        registry = std::make_unique<RegistryHive>();
        settings = std::make_unique<RegistrySettings>(*registry);
    }

    QString storeFile() const { return libraryDir.filePath(QStringLiteral("Path.txt")); }
    QString tempFile() const { return libraryDir.filePath(QStringLiteral("tmpPath.txt")); }

    void writeStore(const QByteArray& bytes) const
    {
        QFile file(storeFile());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    QByteArray storeBytes() const
    {
        QFile file(storeFile());
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray("<unreadable>");
        return file.readAll();
    }

    QString rememberedName() const
    {
        return settings->getSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                    QStringLiteral("RuridAderPath"), QStringLiteral("<unset>"));
    }
    void remember(const QString& name) const
    {
        QVERIFY(settings->saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                      QStringLiteral("RuridAderPath"), name));
    }

    QTemporaryDir configDir;
    QTemporaryDir libraryDir;
    QTemporaryDir dataDir;
    std::unique_ptr<RegistryHive> registry;
    std::unique_ptr<RegistrySettings> settings;
    LibraryState state{libraryDir.path()};
};

// Two favorites as the editor writes them.
inline QByteArray record(const QByteArray& name, const QByteArray& path)
{
    return '"' + name + "\",\"" + path + "\"\r\n";
}

} // namespace zv::test
