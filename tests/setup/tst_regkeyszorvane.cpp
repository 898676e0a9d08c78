/*
 * Tests RegKeysZorvane::funRegWriteString through RecordingRegistry, a Registry that forwards each
 * call to a real RegistryHive. Along the way it notes the class and access given to createKey,
 * every setValue on the returned key and every close. Data rows pick a system charset through
 * codepage, then check the return value, the exact bytes handed to the key, and what a fresh
 * RegistryHive reads back. cleanup() resets the charset after each test.
 */
#include "setup/regkeyszorvane.h"

#include "platform/registry/registryhive.h"
#include "zorvane/common/codepage.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {

// One recorded setValue: value name, type and raw bytes.
struct SetValueCall {
    QString name;
    RegType type;
    QByteArray data;
};

// The real hive, with the calls the writer makes at the port recorded on the
// way through.
class RecordingRegistry : public Registry {
public:
    // Keeps a reference only, so inner must outlive the recorder.
    explicit RecordingRegistry(Registry& inner) : m_inner(inner) {}

    std::unique_ptr<RegistryKey> createKey(const QString& path, const QString& className, quint32 access) override
    {
        // Noted before forwarding, so the arguments are kept even when the inner createKey fails.
        createdClass = className;
        createdAccess = access;
        auto key = m_inner.createKey(path, className, access);
        if (!key)
            return nullptr;
        // Wrapping the key lets its setValue and close calls be counted here; a failed creation
        // stays nullptr.
        return std::make_unique<Key>(std::move(key), *this);
    }
    // openKey, subKeys, deleteKey, setString and readString pass straight through unrecorded, and
    // keys from openKey are not wrapped.
    std::unique_ptr<RegistryKey> openKey(const QString& path) const override { return m_inner.openKey(path); }
    QStringList subKeys(const QString& path) const override { return m_inner.subKeys(path); }
    bool deleteKey(const QString& path) override { return m_inner.deleteKey(path); }
    bool setString(const QString& path, const QString& name, const QString& value) override
    {
        return m_inner.setString(path, name, value);
    }
    std::optional<QString> readString(const QString& path, const QString& name) const override
    {
        return m_inner.readString(path, name);
    }

    QString createdClass;
    quint32 createdAccess = 0;
    QList<SetValueCall> setValues;
    int closes = 0;

private:
    class Key : public RegistryKey {
    public:
        Key(std::unique_ptr<RegistryKey> inner, RecordingRegistry& owner) : m_inner(std::move(inner)), m_owner(owner) {}
        bool setValue(const QString& name, RegType type, const QByteArray& data) override
        {
            // Appended before forwarding, so a write the hive rejects still shows in setValues.
            m_owner.setValues.append({name, type, data});
            return m_inner->setValue(name, type, data);
        }
        std::optional<QString> stringValue(const QString& name) const override { return m_inner->stringValue(name); }
        void close() override
        {
            ++m_owner.closes;
            m_inner->close();
        }

    private:
        std::unique_ptr<RegistryKey> m_inner;
        RecordingRegistry& m_owner;
    };

    Registry& m_inner;
};

const QString kKey = QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash");

} // namespace

class TstRegKeysZorvane : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void writesString_data();
    void writesString();
    void failsWhenKeyCannotOpen_data();
    void failsWhenKeyCannotOpen();
    void overwritesExistingValue();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstRegKeysZorvane::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->path()));
}

void TstRegKeysZorvane::cleanup()
{
    // writesString sets a charset per row; clearing it keeps one row's code page from reaching the
    // next test.
    codepage::setSystemCharset(QByteArray());
}

void TstRegKeysZorvane::writesString_data()
{
    QTest::addColumn<QByteArray>("charset");
    QTest::addColumn<QString>("valueName");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QByteArray>("bytes");  // what reaches the key, terminating zero included
    QTest::addColumn<QString>("readBack"); // "<none>": no value stored

    const QString chinese = QStringLiteral("/opt/工具/zorvane.htm");
    // Expected bytes carry the terminating zero: "/opt/z/zorvane.htm" is 18 characters, so the
    // array is 19 bytes long.
    QTest::newRow("default value") << QByteArray("UTF-8") << QString() << QStringLiteral("/opt/z/zorvane.htm") << true
                                   << QByteArray("/opt/z/zorvane.htm", 19) << QStringLiteral("/opt/z/zorvane.htm");
    QTest::newRow("named value") << QByteArray("UTF-8") << QStringLiteral("Name") << QStringLiteral("x") << true
                                 << QByteArray("x", 2) << QStringLiteral("x");
    // Empty data is stored as one space plus the zero, and reads back as a single space.
    QTest::newRow("empty data is one space") << QByteArray("UTF-8") << QString() << QString() << true
                                             << QByteArray(" ", 2) << QStringLiteral(" ");
    QTest::newRow("UTF-8 code page") << QByteArray("UTF-8") << QString() << chinese << true
                                     << (chinese.toUtf8() + '\0') << chinese;
    QTest::newRow("GBK code page") << QByteArray("GBK") << QString() << chinese << true
                                   << (*codepage::encode(chinese, "GBK") + '\0') << chinese;
    QTest::newRow("character outside the code page")
        << QByteArray("ISO-8859-1") << QString() << chinese << false << QByteArray() << QStringLiteral("<none>");
}

void TstRegKeysZorvane::writesString()
{
    QFETCH(QByteArray, charset);
    QFETCH(QString, valueName);
    QFETCH(QString, data);
    QFETCH(bool, result);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, readBack);

    codepage::setSystemCharset(charset);
    RegistryHive hive;
    RecordingRegistry registry(hive);
    QCOMPARE(RegKeysZorvane::funRegWriteString(registry, kKey, valueName, data), result);

    // On every row, the failing one included, the key is created with class "1" and access 0x2003F
    // and closed exactly once, so close also runs when encoding fails.
    QCOMPARE(registry.createdClass, QStringLiteral("1"));
    QCOMPARE(registry.createdAccess, quint32(0x2003F));
    QCOMPARE(registry.closes, 1);
    if (bytes.isEmpty()) {
        QVERIFY(registry.setValues.isEmpty());
    } else {
        QCOMPARE(registry.setValues.size(), 1);
        QCOMPARE(registry.setValues[0].name, valueName);
        QCOMPARE(registry.setValues[0].type, RegType::Sz);
        QCOMPARE(registry.setValues[0].data, bytes);
    }

    // A new RegistryHive reads the value back, so the check covers what was stored, decoded to the
    // original text under UTF-8 and GBK alike.
    const std::optional<QString> stored = RegistryHive().readString(kKey, valueName);
    if (readBack == QLatin1String("<none>"))
        QVERIFY(!stored);
    else
        QCOMPARE(stored, readBack);
}

void TstRegKeysZorvane::failsWhenKeyCannotOpen_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<bool>("hiveIsFolder");

    // The first row puts a directory where the hive file belongs; the second gives a path whose
    // doubled backslash leaves an empty component.
    QTest::newRow("hive cannot be written") << kKey << true;
    QTest::newRow("key path with an empty component") << QStringLiteral("Software\\\\Broken") << false;
}

void TstRegKeysZorvane::failsWhenKeyCannotOpen()
{
    QFETCH(QString, keyPath);
    QFETCH(bool, hiveIsFolder);

    if (hiveIsFolder)
        QVERIFY(QDir().mkpath(RegistryHive::defaultHivePath()));
    RegistryHive hive;
    RecordingRegistry registry(hive);
    QVERIFY(!RegKeysZorvane::funRegWriteString(registry, keyPath, QString(), QStringLiteral("/opt/z/zorvane.htm")));
    // Either way the function returns false and no value is written.
    QVERIFY(registry.setValues.isEmpty());
}

void TstRegKeysZorvane::overwritesExistingValue()
{
    RegistryHive hive;
    QVERIFY(hive.setString(kKey, QString(), QStringLiteral("/somewhere/else/zorvane.htm")));
    // Called on the hive directly, without the recorder: the old default value is replaced and
    // MenuExt still holds just the one subkey.
    QVERIFY(RegKeysZorvane::funRegWriteString(hive, kKey, QString(), QStringLiteral("/opt/z/zorvane.htm")));
    QCOMPARE(hive.readString(kKey, QString()), QStringLiteral("/opt/z/zorvane.htm"));
    QCOMPARE(hive.subKeys(QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt")),
             QStringList{QStringLiteral("Zorvane下载Flash")});
}

QTEST_GUILESS_MAIN(TstRegKeysZorvane)
#include "tst_regkeyszorvane.moc"
