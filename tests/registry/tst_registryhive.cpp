/*
 * Tests RegistryHive, which stores current-user registry keys as a text .reg file, and the
 * reg::Document parser it reads with. Each test works on a hive file in one temporary directory;
 * before every test row, init removes the hive and any .damaged copy. A test writes through
 * RegistryHive, or puts raw bytes in place with writeFile, and then checks the results both
 * through the API and in the file's text. Rows cover escaping, case rules, damaged or foreign
 * content, deep paths and unwritable locations. They also cover concurrent writers, in threads and
 * in zv_hivewriter processes started from the ZV_HIVEWRITER path.
 */
#include "platform/registry/regfile.h"
#include "platform/registry/registryhive.h"
#include "zorvane/common/codepage.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/resource.h>

using namespace zv;

namespace {

// Returns empty bytes when the file can't be opened, so to callers a missing hive and an empty one
// look alike.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// QVERIFY in a void helper returns from the helper only; the calling test carries on after a
// failed write unless it checks for failure itself.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The peak resident set of this process so far.
long peakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is a high-water mark that never falls, so the difference between two readings
    // counts only new growth of the peak.
    return usage.ru_maxrss;
}

// One value expected to read back: its key path, its value name (empty for the default value) and
// its string data.
struct Expect {
    QString key;
    QString name;
    QString value;
};

} // namespace

// Declared so QList<Expect> can serve as a QTest data column.
Q_DECLARE_METATYPE(QList<Expect>)

class TstRegistryHive : public QObject {
    Q_OBJECT

private:
    // Shared by all tests of this object; init clears the hive files in it before each row but
    // leaves the directory itself.
    QTemporaryDir m_dir;
    // The same zorvane/HKEY_CURRENT_USER.reg layout as defaultHivePath, placed under the temporary
    // directory.
    QString hivePath() const { return m_dir.filePath(QStringLiteral("zorvane/HKEY_CURRENT_USER.reg")); }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QFile::remove(hivePath());
        // The .damaged copy is removed as well, so damagedHive can check that a copy appears only
        // for damaged rows.
        QFile::remove(hivePath() + QStringLiteral(".damaged"));
    }

    void defaultPathFollowsXdg()
    {
        // Saved so the test can put it back at the end. A relative XDG_CONFIG_HOME is treated like
        // an unset one: the path falls back to ~/.config.
        const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/some/where");
        QCOMPARE(RegistryHive::defaultHivePath(), QStringLiteral("/some/where/zorvane/HKEY_CURRENT_USER.reg"));
        QCOMPARE(RegistryHive().hivePath(), QStringLiteral("/some/where/zorvane/HKEY_CURRENT_USER.reg"));
        qputenv("XDG_CONFIG_HOME", "relative/path");
        QCOMPARE(RegistryHive::defaultHivePath(), QDir::homePath() + QStringLiteral("/.config/zorvane/HKEY_CURRENT_USER.reg"));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(RegistryHive::defaultHivePath(), QDir::homePath() + QStringLiteral("/.config/zorvane/HKEY_CURRENT_USER.reg"));
        qputenv("XDG_CONFIG_HOME", oldXdg);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("line"); // how the value stands in the file
        // In the file, backslashes and double quotes get a backslash before them; other
        // characters, non-ASCII and surrounding spaces included, are written as they are.
        QTest::newRow("plain") << QStringLiteral("C:\\Tools\\Z\\zorvane.htm") << QByteArray("\"v\"=\"C:\\\\Tools\\\\Z\\\\zorvane.htm\"");
        QTest::newRow("quotes") << QStringLiteral("say \"hi\"") << QByteArray("\"v\"=\"say \\\"hi\\\"\"");
        QTest::newRow("chinese") << QStringLiteral("/home/u/动画") << QStringLiteral("\"v\"=\"/home/u/动画\"").toUtf8();
        QTest::newRow("empty") << QString() << QByteArray("\"v\"=\"\"");
        QTest::newRow("spaces") << QStringLiteral("  a b  ") << QByteArray("\"v\"=\"  a b  \"");
        QTest::newRow("brackets and equals") << QStringLiteral("[x]=\"y\"") << QByteArray("\"v\"=\"[x]=\\\"y\\\"\"");
        QTest::newRow("trailing backslash") << QStringLiteral("D:\\") << QByteArray("\"v\"=\"D:\\\\\"");
        // A string with line breaks can't stand on one quoted line, so it is stored as hex(1)
        // bytes instead: ten bytes here, two for each of the four characters plus two for the
        // closing zero.
        QTest::newRow("line breaks") << QStringLiteral("a\r\nb") << QByteArray("\"v\"=hex(1):61,00,0d,00,0a,00,62,00,00,00");
        // Even 5000 characters stay on one quoted line; strings are not wrapped.
        QTest::newRow("long") << QString(5000, QLatin1Char('x')) << QByteArray("\"v\"=\"") + QByteArray(5000, 'x') + "\"";
    }

    void roundTrip()
    {
        QFETCH(QString, value);
        QFETCH(QByteArray, line);
        {
            // The inner scope ends the writer before another hive reads the file, so the readback
            // comes from disk and not from the writer's memory.
            RegistryHive hive(hivePath());
            QVERIFY(hive.setString(QStringLiteral("Software\\Zorvane"), QStringLiteral("v"), value));
        }
        RegistryHive other(hivePath());
        QCOMPARE(other.readString(QStringLiteral("Software\\Zorvane"), QStringLiteral("v")), std::optional<QString>(value));
        // The expected line must lie between two CRLFs, so it is a whole line of the file; on
        // failure the file text is printed.
        QVERIFY2(readFile(hivePath()).contains("\r\n" + line + "\r\n"), readFile(hivePath()).constData());
    }

    void fileFormat()
    {
        RegistryHive hive(hivePath());
        QVERIFY(hive.setString(QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash"), QString(),
                               QStringLiteral("/opt/z/zorvane.htm")));
        QVERIFY(hive.setString(QStringLiteral("Software\\VB and VBA Program Settings\\zorvane\\RuridAder"),
                               QStringLiteral("RuridAderTool"), QStringLiteral("2")));
        // The expected text shows the header, CRLF line ends, a blank line after each section,
        // UTF-8 for non-ASCII key names and @ for the value with the empty name.
        const QString expected = QStringLiteral(
            "Windows Registry Editor Version 5.00\r\n\r\n"
            // Empty keys whose child follows are implied by it.
            "[HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash]\r\n"
            "@=\"/opt/z/zorvane.htm\"\r\n\r\n"
            "[HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\zorvane\\RuridAder]\r\n"
            "\"RuridAderTool\"=\"2\"\r\n\r\n");
        QCOMPARE(QString::fromUtf8(readFile(hivePath())), expected);
        // The implied keys are there when the file is read again.
        QCOMPARE(RegistryHive(hivePath()).subKeys(QStringLiteral("Software")),
                 (QStringList{QStringLiteral("Microsoft"), QStringLiteral("VB and VBA Program Settings")}));
        // No temporary file is left behind.
        QVERIFY(!QFile::exists(hivePath() + QStringLiteral(".tmp")));
    }

    // Here SOFTWARE\\ZORVANE\\Sub reuses the existing Software\\Zorvane, and the second setString
    // overwrites Name instead of adding NAME; the spelling used at creation is the one kept.
    void namesIgnoreCaseAndKeepFirstCase()
    {
        RegistryHive hive(hivePath());
        QVERIFY(hive.createKey(QStringLiteral("Software\\Zorvane")));
        QVERIFY(hive.createKey(QStringLiteral("SOFTWARE\\ZORVANE\\Sub")));
        QCOMPARE(hive.subKeys(QStringLiteral("software")), QStringList{QStringLiteral("Zorvane")});
        QCOMPARE(hive.subKeys(QStringLiteral("SOFTWARE\\zorvane")), QStringList{QStringLiteral("Sub")});

        QVERIFY(hive.setString(QStringLiteral("software\\zorvane"), QStringLiteral("Name"), QStringLiteral("first")));
        QVERIFY(hive.setString(QStringLiteral("SOFTWARE\\ZORVANE"), QStringLiteral("NAME"), QStringLiteral("second")));
        QCOMPARE(hive.readString(QStringLiteral("Software\\Zorvane"), QStringLiteral("name")), std::optional<QString>(QStringLiteral("second")));
        const QByteArray text = readFile(hivePath());
        QVERIFY(text.contains("[HKEY_CURRENT_USER\\Software\\Zorvane]\r\n\"Name\"=\"second\"\r\n"));
        // Exactly one of the two spellings is in the file, so the second write replaced the first.
        QCOMPARE(text.count("\"Name\"") + text.count("\"NAME\""), 1);
        QVERIFY(!text.contains("SOFTWARE"));
    }

    void defaultValue()
    {
        RegistryHive hive(hivePath());
        // Besides the path, createKey takes two more arguments here, "1" and 0x2003F. It returns a
        // key handle whose setValue and stringValue act on that key until close.
        auto key = hive.createKey(QStringLiteral("Software\\Zorvane"), QStringLiteral("1"), 0x2003F);
        QVERIFY(key);
        // Nine bytes: the eight characters plus their terminating zero, which is dropped on
        // reading.
        QVERIFY(key->setValue(QString(), RegType::Sz, QByteArray("page.htm", 9)));
        QCOMPARE(key->stringValue(QString()), std::optional<QString>(QStringLiteral("page.htm")));
        // The write already reached the file before close, as openKeyWritesExistingKey shows;
        // close only ends the handle.
        key->close();
        QVERIFY(readFile(hivePath()).contains("@=\"page.htm\"\r\n"));
        QCOMPARE(hive.readString(QStringLiteral("Software\\Zorvane"), QString()), std::optional<QString>(QStringLiteral("page.htm")));
        // No value of that name: nothing, not the default.
        QCOMPARE(hive.readString(QStringLiteral("Software\\Zorvane"), QStringLiteral("other")), std::nullopt);
    }

    void stringDataEndsAtZero_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("stored");
        // Sz data is cut at its first zero byte. Data without a zero is taken whole, and a lone
        // zero stores an empty string.
        QTest::newRow("with zero") << QByteArray("abc", 4) << QStringLiteral("abc");
        QTest::newRow("without zero") << QByteArray("abc") << QStringLiteral("abc");
        QTest::newRow("bytes after zero") << QByteArray("abc\0junk", 8) << QStringLiteral("abc");
        QTest::newRow("only zero") << QByteArray("", 1) << QString();
        // With no system charset set, as codePageBytes leaves it, UTF-8 bytes give back the same
        // text.
        QTest::newRow("chinese") << QStringLiteral("下载").toUtf8().append('\0') << QStringLiteral("下载");
    }

    void stringDataEndsAtZero()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, stored);
        RegistryHive hive(hivePath());
        auto key = hive.createKey(QStringLiteral("Software\\Z"));
        QVERIFY(key);
        QVERIFY(key->setValue(QStringLiteral("v"), RegType::Sz, data));
        QCOMPARE(hive.readString(QStringLiteral("Software\\Z"), QStringLiteral("v")), std::optional<QString>(stored));
    }

    void codePageBytes()
    {
        // Under a GBK code page the bytes arrive in GBK and are kept as text.
        codepage::setSystemCharset("GBK");
        RegistryHive hive(hivePath());
        auto key = hive.createKey(QStringLiteral("Software\\Z"));
        QVERIFY(key);
        // encode returns an optional; it is dereferenced directly because GBK can hold both
        // characters.
        const QByteArray gbk = *codepage::encode(QStringLiteral("下载"), "GBK");
        QVERIFY(key->setValue(QStringLiteral("v"), RegType::Sz, gbk + '\0'));
        QVERIFY(hive.setString(QStringLiteral("Software\\Z"), QStringLiteral("w"), QStringLiteral("收藏夹")));
        // A character GBK cannot hold is refused, not stored as a substitute.
        QVERIFY(!hive.setString(QStringLiteral("Software\\Z"), QStringLiteral("x"), QStringLiteral("😀")));
        // Bytes that are not GBK are refused.
        QVERIFY(!key->setValue(QStringLiteral("y"), RegType::Sz, QByteArray("\x81", 1)));
        // The reads below come after the charset is reset, so the stored values must come back as
        // text whatever charset was in effect when they were written.
        codepage::setSystemCharset({});
        QCOMPARE(hive.readString(QStringLiteral("Software\\Z"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("下载")));
        QCOMPARE(hive.readString(QStringLiteral("Software\\Z"), QStringLiteral("w")), std::optional<QString>(QStringLiteral("收藏夹")));
        // The refused writes left no value behind.
        QCOMPARE(hive.readString(QStringLiteral("Software\\Z"), QStringLiteral("x")), std::nullopt);
        QCOMPARE(hive.readString(QStringLiteral("Software\\Z"), QStringLiteral("y")), std::nullopt);
    }

    void missingKeysAndHive()
    {
        RegistryHive hive(hivePath());
        // An absent key gives an empty result from openKey and nullopt from readString.
        QVERIFY(!hive.openKey(QStringLiteral("Software\\Nothing")));
        QCOMPARE(hive.readString(QStringLiteral("Software\\Nothing"), QStringLiteral("v")), std::nullopt);
        QVERIFY(hive.subKeys(QStringLiteral("Software")).isEmpty());
        QVERIFY(!QFile::exists(hivePath())); // reading creates nothing
    }

    // A handle from openKey writes to the file at once. After close, the handle refuses writes and
    // reads nothing, while the hive still holds the value written earlier.
    void openKeyWritesExistingKey()
    {
        RegistryHive hive(hivePath());
        QVERIFY(hive.createKey(QStringLiteral("Software\\A")));
        auto key = hive.openKey(QStringLiteral("software\\a"));
        QVERIFY(key);
        QVERIFY(key->setValue(QStringLiteral("v"), RegType::Sz, QByteArray("1")));
        QVERIFY(readFile(hivePath()).contains("[HKEY_CURRENT_USER\\Software\\A]\r\n\"v\"=\"1\""));
        key->close();
        QVERIFY(!key->setValue(QStringLiteral("v"), RegType::Sz, QByteArray("2")));
        QCOMPARE(key->stringValue(QStringLiteral("v")), std::nullopt);
        QCOMPARE(hive.readString(QStringLiteral("Software\\A"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("1")));
    }

    // subKeys lists direct children in creation order, not alphabetically: Beta comes before
    // Alpha. Matching is by whole component, so MenuExtra is not a child of MenuExt. An empty path
    // lists the children of the root.
    void subKeysAreDirectChildrenInOrder()
    {
        RegistryHive hive(hivePath());
        QVERIFY(hive.createKey(QStringLiteral("Software\\MenuExt\\Beta\\Deep")));
        QVERIFY(hive.createKey(QStringLiteral("Software\\MenuExt\\Alpha")));
        QVERIFY(hive.createKey(QStringLiteral("Software\\MenuExtra")));
        QCOMPARE(hive.subKeys(QStringLiteral("Software\\MenuExt")), (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha")}));
        QCOMPARE(hive.subKeys(QStringLiteral("Software")), (QStringList{QStringLiteral("MenuExt"), QStringLiteral("MenuExtra")}));
        QCOMPARE(hive.subKeys(QString()), QStringList{QStringLiteral("Software")});
    }

    // deleteKey removes a key and its whole subtree, found without regard to case. Software\\AB
    // survives because only whole components match.
    void deleteKey()
    {
        RegistryHive hive(hivePath());
        QVERIFY(hive.setString(QStringLiteral("Software\\A\\B"), QStringLiteral("v"), QStringLiteral("1")));
        QVERIFY(hive.setString(QStringLiteral("Software\\A\\B\\C"), QStringLiteral("v"), QStringLiteral("2")));
        QVERIFY(hive.setString(QStringLiteral("Software\\AB"), QStringLiteral("v"), QStringLiteral("3")));
        QVERIFY(hive.deleteKey(QStringLiteral("SOFTWARE\\a\\b")));
        QVERIFY(!hive.openKey(QStringLiteral("Software\\A\\B")));
        QVERIFY(!hive.openKey(QStringLiteral("Software\\A\\B\\C")));
        QVERIFY(hive.openKey(QStringLiteral("Software\\A")));
        QCOMPARE(hive.readString(QStringLiteral("Software\\AB"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("3")));
        QVERIFY(hive.deleteKey(QStringLiteral("Software\\Absent"))); // gone afterwards
        QVERIFY(!hive.deleteKey(QString()));                         // the root stays
    }

    // Each row is a path the hive must refuse: one with an empty component, one with a line break
    // and one with a NUL character.
    void invalidPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("empty component") << QStringLiteral("Software\\\\Z");
        QTest::newRow("line break") << QStringLiteral("Software\\Z\nY");
        QTest::newRow("nul") << QStringLiteral("Software\\Z") + QChar(0);
    }

    void invalidPaths()
    {
        QFETCH(QString, path);
        RegistryHive hive(hivePath());
        QVERIFY(!hive.createKey(path));
        QVERIFY(!hive.setString(path, QStringLiteral("v"), QStringLiteral("1")));
        // Nothing was created, not even the valid leading Software component.
        QVERIFY(hive.subKeys(QString()).isEmpty());
        // A value name containing a line break is refused too, even under a valid key.
        QVERIFY(!hive.setString(QStringLiteral("Software"), QStringLiteral("a\nb"), QStringLiteral("1")));
    }

    // Each row gives the raw file bytes, the values that must still read back, the keys that must
    // not exist, and whether the file counts as damaged, which decides whether the next write
    // leaves a .damaged copy.
    void damagedHive_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<Expect>>("present");
        QTest::addColumn<QStringList>("absentKeys");
        QTest::addColumn<bool>("damaged");

        const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n";
        const QByteArray good = head + "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"a\"=\"1\"\r\n@=\"d\"\r\n\r\n";
        const QList<Expect> goodValues{{"Software\\Good", "a", "1"}, {"Software\\Good", "", "d"}};

        // An empty file is an empty hive, not damage. A header cut short is damage and yields
        // nothing.
        QTest::newRow("empty file") << QByteArray() << QList<Expect>{} << QStringList{"Software"} << false;
        QTest::newRow("cut in header") << QByteArray("Windows Regis") << QList<Expect>{} << QStringList{"Software"} << true;
        // Without the header nothing is read, not even well-formed sections.
        QTest::newRow("no header") << QByteArray("[HKEY_CURRENT_USER\\Software\\Good]\r\n\"a\"=\"1\"\r\n")
                                   << QList<Expect>{} << QStringList{"Software\\Good"} << true;
        // Everything parsed before the cut is kept; a section name cut short creates no key.
        QTest::newRow("cut in section name") << good + "[HKEY_CURRENT_USER\\Software\\Ba"
                                             << goodValues << QStringList{"Software\\Ba"} << true;
        // The unterminated value c is dropped, but b, complete before it, is kept.
        QTest::newRow("cut in value") << good + "[HKEY_CURRENT_USER\\Software\\Next]\r\n\"b\"=\"2\"\r\n\"c\"=\"3"
                                      << (goodValues + QList<Expect>{{"Software\\Next", "b", "2"}}) << QStringList{} << true;
        QTest::newRow("cut in name") << good + "\"lon" << goodValues << QStringList{} << true;
        QTest::newRow("cut after equals") << good + "\"x\"=" << goodValues << QStringList{} << true;
        // LF-only line ends are accepted without marking the file damaged.
        QTest::newRow("lf only") << QByteArray(good).replace("\r\n", "\n") << goodValues << QStringList{} << false;
        // A stray line marks the file damaged, but the lines around it still load.
        QTest::newRow("line without equals") << head + "[HKEY_CURRENT_USER\\Software\\Good]\r\nnonsense\r\n\"a\"=\"1\"\r\n@=\"d\"\r\n"
                                             << goodValues << QStringList{} << true;
        QTest::newRow("binary garbage") << head + QByteArray("\x00\xFF\xFE garbage\x01\r\n", 14) + good.mid(head.size())
                                        << goodValues << QStringList{} << true;
        QTest::newRow("value before any section") << head + "\"x\"=\"1\"\r\n" + good.mid(head.size())
                                                  << goodValues << QStringList{} << true;
        // A section line without its closing bracket drops that section along with its values, up
        // to the next valid section.
        QTest::newRow("broken section drops its values")
            << head + "[HKEY_CURRENT_USER\\Software\\Broken\r\n\"x\"=\"1\"\r\n" + good.mid(head.size())
            << goodValues << QStringList{"Software\\Broken"} << true;
        // An empty component in a section path marks the file damaged, while the section after it
        // still loads.
        QTest::newRow("empty component in section") << head + "[HKEY_CURRENT_USER\\Software\\\\X]\r\n\"x\"=\"1\"\r\n" + good.mid(head.size())
                                                    << goodValues << QStringList{} << true;
        // Text after a closing quote discards only that value; y, on the next line, is kept.
        QTest::newRow("text after closing quote") << good + "[HKEY_CURRENT_USER\\Software\\T]\r\n\"x\"=\"1\"tail\r\n\"y\"=\"2\"\r\n"
                                                  << (goodValues + QList<Expect>{{"Software\\T", "y", "2"}}) << QStringList{} << true;
        QTest::newRow("hex cut at end") << good + "[HKEY_CURRENT_USER\\Software\\H]\r\n\"x\"=hex:01,02,\\"
                                        << goodValues << QStringList{} << true;
        // Sections of other roots, and values of other types such as dword or hex continued over
        // two lines, are not damage. They stay out of sight of readString and of current-user
        // keys.
        QTest::newRow("other roots and types kept apart")
            << head + "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"o\"=\"1\"\r\n\r\n"
                      "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"a\"=\"1\"\r\n@=\"d\"\r\n\"n\"=dword:00000001\r\n"
                      "\"h\"=hex:01,02,\\\r\n  03\r\n"
            << goodValues << QStringList{"Software\\Other"} << false;
        // The row expects the hex(1) bytes to read back as the string 1 that goodValues requires,
        // and not to count as damage.
        QTest::newRow("hex string") << head + "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"a\"=hex(1):31,00,00,00\r\n@=\"d\"\r\n"
                                    << goodValues << QStringList{} << false;
        // A second section for an existing key adds to it; invalid hex digits in it mark damage
        // without losing a or the default value.
        QTest::newRow("bad hex string") << good + "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"z\"=hex(1):zz,00\r\n"
                                        << goodValues << QStringList{} << true;
        // Builds a UTF-16 copy of good: the FF FE byte-order mark followed by the QString's code
        // units.
        QByteArray utf16("\xFF\xFE");
        const QString goodText = QString::fromUtf8(good);
        utf16.append(reinterpret_cast<const char*>(goodText.utf16()), goodText.size() * 2);
        QTest::newRow("utf-16 export") << utf16 << goodValues << QStringList{} << false;
        // One stray byte gives an odd length, half a character, which counts as damage; the
        // complete text before it is kept.
        QTest::newRow("utf-16 cut in half a character") << utf16 + 'x' << goodValues << QStringList{} << true;
    }

    void damagedHive()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<Expect>, present);
        QFETCH(QStringList, absentKeys);
        QFETCH(bool, damaged);
        // The directory is made first because opening a file for writing does not create its
        // parent directories.
        QVERIFY(QDir().mkpath(QFileInfo(hivePath()).absolutePath()));
        writeFile(hivePath(), content);

        RegistryHive hive(hivePath());
        for (const Expect& e : present)
            QCOMPARE(hive.readString(e.key, e.name), std::optional<QString>(e.value));
        for (const QString& key : absentKeys)
            QVERIFY2(!hive.openKey(key), qPrintable(key));

        // A write keeps everything that could be read, and a damaged original
        // is kept beside the hive.
        QVERIFY(hive.setString(QStringLiteral("Software\\New"), QStringLiteral("v"), QStringLiteral("1")));
        RegistryHive again(hivePath());
        for (const Expect& e : present)
            QCOMPARE(again.readString(e.key, e.name), std::optional<QString>(e.value));
        QCOMPARE(again.readString(QStringLiteral("Software\\New"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("1")));
        // A .damaged copy must exist exactly for the damaged rows, and it must hold the original
        // bytes unchanged.
        QCOMPARE(QFile::exists(hivePath() + QStringLiteral(".damaged")), damaged);
        if (damaged)
            QCOMPARE(readFile(hivePath() + QStringLiteral(".damaged")), content);
    }

    // A dword value isn't a string, so readString gives nothing for it. Rewriting the key keeps
    // the dword in place, ahead of the new value s.
    void keepsValuesOfOtherTypes()
    {
        QVERIFY(QDir().mkpath(QFileInfo(hivePath()).absolutePath()));
        writeFile(hivePath(), "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\K]\r\n\"n\"=dword:0000002a\r\n");
        RegistryHive hive(hivePath());
        QCOMPARE(hive.readString(QStringLiteral("Software\\K"), QStringLiteral("n")), std::nullopt);
        QVERIFY(hive.setString(QStringLiteral("Software\\K"), QStringLiteral("s"), QStringLiteral("x")));
        QVERIFY(readFile(hivePath()).contains("\"n\"=dword:0000002a\r\n\"s\"=\"x\"\r\n"));
    }

    void emptyKeysKeepTheirOrder()
    {
        // An empty key written before unrelated keys stays in its place.
        RegistryHive hive(hivePath());
        QVERIFY(hive.createKey(QStringLiteral("Software\\Empty")));
        QVERIFY(hive.setString(QStringLiteral("Software\\Other"), QStringLiteral("v"), QStringLiteral("1")));
        // Adding Late after Other exists must not move Empty behind Other in the order subKeys
        // reports after a reread.
        QVERIFY(hive.createKey(QStringLiteral("Software\\Empty\\Late")));
        QVERIFY(hive.createKey(QStringLiteral("Software\\Other\\Child")));
        RegistryHive again(hivePath());
        QCOMPARE(again.subKeys(QStringLiteral("Software")), (QStringList{QStringLiteral("Empty"), QStringLiteral("Other")}));
        QCOMPARE(again.subKeys(QStringLiteral("Software\\Empty")), QStringList{QStringLiteral("Late")});
        QCOMPARE(again.readString(QStringLiteral("Software\\Other"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("1")));
        // After Other is deleted, Empty and its child Late still survive a reread.
        QVERIFY(again.deleteKey(QStringLiteral("Software\\Other")));
        QCOMPARE(RegistryHive(hivePath()).subKeys(QStringLiteral("Software")), QStringList{QStringLiteral("Empty")});
        QVERIFY(RegistryHive(hivePath()).openKey(QStringLiteral("Software\\Empty\\Late")));
    }

    void deepKeyPath_data()
    {
        QTest::addColumn<int>("components");
        QTest::newRow("5,000") << 5000;
        QTest::newRow("50,000") << 50000;
    }

    // One key path of tens of thousands of components costs time and memory in
    // proportion to its length: read, found, written and read back.
    void deepKeyPath()
    {
        QFETCH(int, components);
        QStringList parts;
        for (int i = 0; i < components; ++i)
            parts << (i % 2 ? QStringLiteral("a") : QStringLiteral("B"));
        const QString deep = parts.join(QLatin1Char('\\'));
        const QByteArray content = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\" + deep.toUtf8()
            + "]\r\n\"v\"=\"deep\"\r\n\r\n";
        QVERIFY(QDir().mkpath(QFileInfo(hivePath()).absolutePath()));
        writeFile(hivePath(), content);

        const long peakBefore = peakResidentKiB();
        QElapsedTimer clock;
        clock.start();
        RegistryHive hive(hivePath());
        QCOMPARE(hive.readString(deep.toLower(), QStringLiteral("v")), std::optional<QString>(QStringLiteral("deep")));
        QVERIFY(hive.setString(QStringLiteral("Software\\Z"), QStringLiteral("v"), QStringLiteral("1")));
        // The deep path's first component, B, is a child of the root, listed before Software in
        // file order.
        QCOMPARE(hive.subKeys(QString()), (QStringList{QStringLiteral("B"), QStringLiteral("Software")}));
        QCOMPARE(RegistryHive(hivePath()).readString(deep, QStringLiteral("v")), std::optional<QString>(QStringLiteral("deep")));
        // Deleting at the third component takes the whole deep tail with it, while B\\a stays.
        QVERIFY(hive.deleteKey(QStringLiteral("B\\a\\B")));
        QVERIFY(!hive.openKey(deep));
        QVERIFY(hive.openKey(QStringLiteral("B\\a")));
        const qint64 elapsed = clock.elapsed();
        // The growth of the peak resident set measures the memory the whole sequence needed beyond
        // what the process already had.
        const long grown = peakResidentKiB() - peakBefore;
        qInfo("%d components: %lld ms, peak resident set grew by %ld KiB", components, elapsed, grown);
        QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
        // AddressSanitizer pads every allocation and keeps freed memory a
        // while: the bound is for the program as users run it.
#if defined(__SANITIZE_ADDRESS__)
        const long boundKiB = 800 * 1024;
#else
        const long boundKiB = 200 * 1024;
#endif
        QVERIFY2(grown < boundKiB, qPrintable(QString::number(grown)));
    }

    void otherRootsKeptOnWrite_data()
    {
        QTest::addColumn<QByteArray>("foreign"); // sections of other roots, as written
        // Each row is a block of sections for other roots, with comments, removal lines and lines
        // the parser doesn't understand. After two writes the block must come back exactly once
        // and byte for byte.
        QTest::newRow("machine key with values")
            << QByteArray("[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"o\"=\"1\"\r\n@=\"x\"\r\n");
        QTest::newRow("hex over lines and a comment")
            << QByteArray("[HKEY_CLASSES_ROOT\\.swf]\r\n; kept as well\r\n\"h\"=hex:01,02,\\\r\n  03,04\r\n");
        QTest::newRow("removal of another root") << QByteArray("[-HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n");
        QTest::newRow("unknown root and odd lines")
            << QByteArray("[HKEY_USERS\\S-1-5\\Env]\r\n\"Path\"=expand:\"%x%\"\r\nwhatever this is\r\n");
        QTest::newRow("two sections") << QByteArray("[HKEY_LOCAL_MACHINE\\A]\r\n\"a\"=\"1\"\r\n\r\n"
                                                    "[HKEY_LOCAL_MACHINE\\B]\r\n\"b\"=\"2\"\r\n");
    }

    void otherRootsKeptOnWrite()
    {
        QFETCH(QByteArray, foreign);
        const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n";
        const QByteArray ours = "[HKEY_CURRENT_USER\\Software\\Good]\r\n\"a\"=\"1\"\r\n\r\n";
        QVERIFY(QDir().mkpath(QFileInfo(hivePath()).absolutePath()));
        // The foreign block comes first in the file, followed by the current-user section.
        writeFile(hivePath(), head + foreign + "\r\n" + ours);

        RegistryHive hive(hivePath());
        QVERIFY(hive.setString(QStringLiteral("Software\\New"), QStringLiteral("v"), QStringLiteral("1")));
        QVERIFY(hive.setString(QStringLiteral("Software\\Good"), QStringLiteral("a"), QStringLiteral("2")));
        const QByteArray written = readFile(hivePath());
        QVERIFY2(written.contains(foreign), written.constData());
        QCOMPARE(written.count(foreign), 1);
        QCOMPARE(hive.readString(QStringLiteral("Software\\Good"), QStringLiteral("a")), std::optional<QString>(QStringLiteral("2")));
        QCOMPARE(hive.readString(QStringLiteral("Software\\New"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("1")));
        // Other roots don't appear as children of the current-user root.
        QCOMPARE(hive.subKeys(QString()), QStringList{QStringLiteral("Software")});
        // Foreign content isn't damage, so no copy is made.
        QVERIFY(!QFile::exists(hivePath() + QStringLiteral(".damaged")));
    }

    // Builds a valid hive with escaped quotes and backslashes. Then, for 2 s, it rewrites the hive
    // damaged at random; reads must return, and a new write must succeed and read back.
    void randomDamageNeverCrashes()
    {
        RegistryHive writer(hivePath());
        for (int i = 0; i < 20; ++i)
            QVERIFY(writer.setString(QStringLiteral("Software\\K%1").arg(i), QStringLiteral("v\"%1").arg(i), QStringLiteral("x\\\"y%1").arg(i)));
        const QByteArray valid = readFile(hivePath());
        auto* rng = QRandomGenerator::global();
        QElapsedTimer timer;
        timer.start();
        int rounds = 0;
        while (timer.elapsed() < 2000) {
            QByteArray broken = valid;
            switch (rng->bounded(3)) {
            case 0: // cut anywhere
                // bounded returns 0 to size minus one, so at least one byte is always cut.
                broken.truncate(rng->bounded(valid.size()));
                break;
            case 1: // flip bytes
                for (int k = 0; k < 5; ++k)
                    broken[rng->bounded(broken.size())] = static_cast<char>(rng->bounded(256));
                break;
            default: // random bytes after the header
                // The first 40 bytes are exactly the header line and the blank line after it; 300
                // random bytes follow.
                broken = valid.left(40);
                for (int k = 0; k < 300; ++k)
                    broken.append(static_cast<char>(rng->bounded(256)));
            }
            writeFile(hivePath(), broken);
            RegistryHive hive(hivePath());
            hive.subKeys(QStringLiteral("Software"));
            hive.readString(QStringLiteral("Software\\K3"), QStringLiteral("v\"3"));
            // Whatever the damage, the hive must still accept a write and read it back.
            QVERIFY(hive.setString(QStringLiteral("Software\\After"), QStringLiteral("v"), QStringLiteral("1")));
            QCOMPARE(hive.readString(QStringLiteral("Software\\After"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("1")));
            ++rounds;
        }
        qInfo("%d damaged hives read and rewritten", rounds);
    }

    void unwritableHive_data()
    {
        // Each row puts something in the way: a directory where the hive file belongs, or a
        // regular file where its parent directory belongs.
        QTest::addColumn<QString>("setup"); // what stands in the way
        QTest::newRow("directory where the file should be") << QStringLiteral("dir");
        QTest::newRow("folder is a regular file") << QStringLiteral("file");
    }

    void unwritableHive()
    {
        QFETCH(QString, setup);
        QString path;
        if (setup == QLatin1String("dir")) {
            path = m_dir.filePath(QStringLiteral("blocked/HKEY_CURRENT_USER.reg"));
            QVERIFY(QDir().mkpath(path));
        } else {
            writeFile(m_dir.filePath(QStringLiteral("plain")), "x");
            path = m_dir.filePath(QStringLiteral("plain/zorvane/HKEY_CURRENT_USER.reg"));
        }
        RegistryHive hive(path);
        // Every call, reads included, reports failure or returns nothing.
        QVERIFY(!hive.createKey(QStringLiteral("Software\\Z")));
        QVERIFY(!hive.setString(QStringLiteral("Software\\Z"), QStringLiteral("v"), QStringLiteral("1")));
        QVERIFY(!hive.deleteKey(QStringLiteral("Software\\Z")));
        QVERIFY(!hive.openKey(QStringLiteral("Software\\Z")));
        QCOMPARE(hive.readString(QStringLiteral("Software\\Z"), QStringLiteral("v")), std::nullopt);
        QVERIFY(hive.subKeys(QStringLiteral("Software")).isEmpty());
    }

    void twoThreads()
    {
        // Each thread has its own RegistryHive on the same file and writes 100 keys. All 200 keys
        // must be present at the end, so neither thread's writes replaced the other's.
        auto writeKeys = [this](const QString& prefix) {
            RegistryHive hive(hivePath());
            for (int i = 0; i < 100; ++i) {
                if (!hive.setString(QStringLiteral("Software\\Threads\\") + prefix + QString::number(i), QStringLiteral("n"),
                                    QString::number(i)))
                    return false;
            }
            return true;
        };
        bool okA = false, okB = false;
        std::unique_ptr<QThread> a(QThread::create([&] { okA = writeKeys(QStringLiteral("A")); }));
        std::unique_ptr<QThread> b(QThread::create([&] { okB = writeKeys(QStringLiteral("B")); }));
        a->start();
        b->start();
        // Each thread gets up to 60 s.
        QVERIFY(a->wait(60000));
        QVERIFY(b->wait(60000));
        QVERIFY(okA && okB);
        QCOMPARE(RegistryHive(hivePath()).subKeys(QStringLiteral("Software\\Threads")).size(), 200);
    }

    void keyDeletedMeanwhileIsWrittenAgain()
    {
        // A handle whose key another hive has deleted reads nothing, but its setValue creates the
        // key again. The other hive then sees the value through a lowercase path.
        RegistryHive mine(hivePath());
        auto key = mine.createKey(QStringLiteral("Software\\Z"));
        QVERIFY(key);
        RegistryHive other(hivePath());
        QVERIFY(other.deleteKey(QStringLiteral("Software\\Z")));
        QCOMPARE(key->stringValue(QStringLiteral("v")), std::nullopt);
        QVERIFY(key->setValue(QStringLiteral("v"), RegType::Sz, QByteArray("1")));
        QCOMPARE(other.readString(QStringLiteral("software\\z"), QStringLiteral("v")), std::optional<QString>(QStringLiteral("1")));
    }

    // Reads the file while zv_hivewriter writes 200 keys. Every snapshot must parse without
    // damage, and the count of A's subkeys must never drop, so a reader never sees a partly
    // written file or a step back.
    void readersNeverSeeHalfAHive()
    {
        QProcess writer;
        writer.start(QStringLiteral(ZV_HIVEWRITER), {hivePath(), QStringLiteral("A"), QStringLiteral("200")});
        QVERIFY(writer.waitForStarted());
        // The writer waits for one line on standard input before it starts.
        writer.write("go\n");
        writer.closeWriteChannel();
        qsizetype lastCount = 0;
        int reads = 0;
        while (writer.state() != QProcess::NotRunning) {
            const QByteArray bytes = readFile(hivePath());
            if (!bytes.isEmpty()) {
                bool damaged = true;
                const reg::Document doc = reg::Document::parse(bytes, &damaged);
                QVERIFY(!damaged);
                const qsizetype count = doc.subKeyNames(QStringLiteral("Software\\Race\\A")).size();
                QVERIFY(count >= lastCount);
                lastCount = count;
                ++reads;
            }
            // Waits at most 5 ms, which also paces the read loop.
            writer.waitForFinished(5);
        }
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY(reads > 0);
        QCOMPARE(RegistryHive(hivePath()).subKeys(QStringLiteral("Software\\Race\\A")).size(), 200);
    }

    // Two processes each write 500 keys at the same moment, plus every tenth value into one shared
    // key. The parsed result must hold every key and every shared value, so neither process loses
    // the other's writes.
    void twoProcesses()
    {
        const int count = 500;
        QProcess a, b;
        const QString writer = QStringLiteral(ZV_HIVEWRITER);
        a.start(writer, {hivePath(), QStringLiteral("A"), QString::number(count)});
        b.start(writer, {hivePath(), QStringLiteral("B"), QString::number(count)});
        QVERIFY(a.waitForStarted());
        QVERIFY(b.waitForStarted());
        // Both start writing at the same moment.
        a.write("go\n");
        b.write("go\n");
        a.closeWriteChannel();
        b.closeWriteChannel();
        QVERIFY(a.waitForFinished(50000));
        QVERIFY(b.waitForFinished(50000));
        QCOMPARE(a.exitCode(), 0);
        QCOMPARE(b.exitCode(), 0);

        // Read the hive once and look at every key in it.
        bool damaged = true;
        const reg::Document doc = reg::Document::parse(readFile(hivePath()), &damaged);
        QVERIFY(!damaged);
        const reg::Key* shared = doc.findKey(QStringLiteral("Software\\Race\\Shared"));
        QVERIFY(shared);
        for (const QString& prefix : {QStringLiteral("A"), QStringLiteral("B")}) {
            QCOMPARE(doc.subKeyNames(QStringLiteral("Software\\Race\\") + prefix).size(), count);
            for (int i = 0; i < count; ++i) {
                const reg::Key* key = doc.findKey(QStringLiteral("Software\\Race\\%1\\Key%2").arg(prefix).arg(i));
                QVERIFY2(key, qPrintable(prefix + QString::number(i)));
                const reg::Value* value = reg::Document::findValue(*key, QStringLiteral("n"));
                QVERIFY(value);
                QCOMPARE(value->data, QString::number(i));
            }
            // Only indices divisible by 10 were written to Shared, matching the writer's i % 10
            // test.
            for (int i = 0; i < count; i += 10) {
                const reg::Value* value = reg::Document::findValue(*shared, prefix + QString::number(i));
                QVERIFY2(value, qPrintable(prefix + QString::number(i)));
                QCOMPARE(value->data, QString::number(i));
            }
        }
    }

    void linkedHiveWrittenThrough()
    {
        // A hive kept elsewhere (in a synced folder) and linked into place:
        // the link stays and the file it names gets every write.
        QTemporaryDir elsewhere;
        const QString real = elsewhere.filePath(QStringLiteral("my-hive.reg"));
        {
            RegistryHive direct(real);
            QVERIFY(direct.setString(QStringLiteral("Software\\Old"), QStringLiteral("v"), QStringLiteral("1")));
        }
        QVERIFY(QDir().mkpath(QFileInfo(hivePath()).path()));
        // On Unix, QFile::link makes a symbolic link.
        QVERIFY(QFile::link(real, hivePath()));
        RegistryHive hive(hivePath());
        QVERIFY(hive.setString(QStringLiteral("Software\\New"), QStringLiteral("v"), QStringLiteral("2")));
        // The write went through the link: it is still a link and was not replaced by a new file.
        QVERIFY(QFileInfo(hivePath()).isSymLink());
        RegistryHive again(real);
        QCOMPARE(again.readString(QStringLiteral("Software\\Old"), QStringLiteral("v")), QStringLiteral("1"));
        QCOMPARE(again.readString(QStringLiteral("Software\\New"), QStringLiteral("v")), QStringLiteral("2"));
        // Only the real file and a .lock file beside it exist there, so no temporary file was left
        // next to the target.
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), (QStringList{"my-hive.reg", "my-hive.reg.lock"}));
        // Removes the link, which would dangle once elsewhere is deleted at the end of the
        // function.
        QFile::remove(hivePath());
    }
};

QTEST_GUILESS_MAIN(TstRegistryHive)
#include "tst_registryhive.moc"
