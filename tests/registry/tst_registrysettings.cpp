/*
 * Checks RegistrySettings on a RegistryHive whose default hive file lies in a temporary directory.
 * Every test function starts with that file removed, builds a hive and a settings object on it,
 * and checks one rule: defaults for absent values, where a save lands in the hive and in the
 * file's text, names matched regardless of case across separate objects, empty values kept apart
 * from absent ones, empty names refused, and a failed save when the hive path is a directory.
 */
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

class TstRegistrySettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        // Checked first, so the variable never names a directory that could not be made.
        QVERIFY(m_dir.isValid());
        // The default hive of this test lives in its own folder.
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
    }

    // Runs before every test function and each data row, so every case begins with no hive file;
    // removing a file that is absent just returns false, which is ignored.
    void init() { QFile::remove(RegistryHive::defaultHivePath()); }

    void readsDefaultWhenAbsent()
    {
        RegistryHive hive;
        RegistrySettings settings(hive);
        // An absent value reads as nullopt, while getSetting falls back to the given default, or
        // to an empty string when none is given.
        QCOMPARE(settings.readSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool")), std::nullopt);
        QCOMPARE(settings.getSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool"), QStringLiteral("2")),
                 QStringLiteral("2"));
        QCOMPARE(settings.getSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderPath")), QString());
    }

    void writesUnderTheSettingsKey()
    {
        RegistryHive hive;
        RegistrySettings settings(hive);
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderPath"), QStringLiteral("动画")));
        QCOMPARE(hive.readString(QStringLiteral("Software\\VB and VBA Program Settings\\zorvane\\RuridAder"), QStringLiteral("RuridAderPath")),
                 std::optional<QString>(QStringLiteral("动画")));
        // The file itself holds the key as a bracketed HKEY_CURRENT_USER line and the value as a
        // quoted name=value line, each ended by CR LF, with the Chinese text stored as UTF-8.
        QFile f(RegistryHive::defaultHivePath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains(QStringLiteral("[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\zorvane\\RuridAder]\r\n"
                                                    "\"RuridAderPath\"=\"动画\"\r\n").toUtf8()));
    }

    void applicationNameIgnoresCase_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("reader");
        QTest::newRow("library writes, bridge reads") << QStringLiteral("zorvane") << QStringLiteral("Zorvane");
        QTest::newRow("upper and lower") << QStringLiteral("ZORVANE") << QStringLiteral("zorvane");
    }

    void applicationNameIgnoresCase()
    {
        QFETCH(QString, writer);
        QFETCH(QString, reader);
        RegistryHive hive;
        RegistrySettings settings(hive);
        QVERIFY(settings.saveSetting(writer, QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool"), QStringLiteral("1")));
        // Another process with its own objects sees it.
        RegistryHive otherHive;
        RegistrySettings other(otherHive);
        // Section and key are read in lower case too, so all three names match regardless of case.
        QCOMPARE(other.readSetting(reader, QStringLiteral("ruridader"), QStringLiteral("ruridadertool")), std::optional<QString>(QStringLiteral("1")));
        QVERIFY(other.saveSetting(reader, QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool"), QStringLiteral("0")));
        // The first object reads the second object's overwrite, so it does not answer from a value
        // kept from its own save.
        QCOMPARE(settings.getSetting(writer, QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool")), QStringLiteral("0"));
        // A single subkey remains, spelled as the writer first wrote it: a save under a
        // differently cased name reuses that key.
        QCOMPARE(hive.subKeys(QStringLiteral("Software\\VB and VBA Program Settings")), QStringList{writer});
    }

    void overwriteKeepsOtherKeys()
    {
        RegistryHive hive;
        RegistrySettings settings(hive);
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderPath"), QStringLiteral("a")));
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool"), QStringLiteral("2")));
        // Saving an empty string overwrites the value rather than deleting it: the read gives an
        // empty string, not nullopt, and the section's other key stays.
        QVERIFY(settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderPath"), QStringLiteral("")));
        QCOMPARE(settings.readSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderPath")), std::optional<QString>(QString()));
        QCOMPARE(settings.getSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool")), QStringLiteral("2"));
    }

    void emptyNamesRefused_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::newRow("app") << QString() << QStringLiteral("S") << QStringLiteral("K");
        QTest::newRow("section") << QStringLiteral("A") << QString() << QStringLiteral("K");
        QTest::newRow("key") << QStringLiteral("A") << QStringLiteral("S") << QString();
    }

    void emptyNamesRefused()
    {
        QFETCH(QString, app);
        QFETCH(QString, section);
        QFETCH(QString, key);
        RegistryHive hive;
        RegistrySettings settings(hive);
        QVERIFY(!settings.saveSetting(app, section, key, QStringLiteral("v")));
        QCOMPARE(settings.readSetting(app, section, key), std::nullopt);
        // A refused save creates no hive file either.
        QVERIFY(!QFile::exists(RegistryHive::defaultHivePath()));
    }

    void unwritableStoreFails()
    {
        const QString blocked = m_dir.filePath(QStringLiteral("blocked"));
        // Making a directory at the hive's own file path leaves no file there that can be opened
        // for writing.
        QVERIFY(QDir().mkpath(blocked + QStringLiteral("/zorvane/HKEY_CURRENT_USER.reg")));
        RegistryHive hive(blocked + QStringLiteral("/zorvane/HKEY_CURRENT_USER.reg"));
        RegistrySettings settings(hive);
        QVERIFY(!settings.saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool"), QStringLiteral("1")));
        // After the failed save the value is still absent, so the default comes back.
        QCOMPARE(settings.getSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"), QStringLiteral("RuridAderTool"), QStringLiteral("2")),
                 QStringLiteral("2"));
    }
};

QTEST_GUILESS_MAIN(TstRegistrySettings)
#include "tst_registrysettings.moc"
