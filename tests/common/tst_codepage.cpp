/*
 * Tests zv::codepage: finding the system charset from the locale, overriding it, and strict and
 * lenient conversion between QString and a named charset. The locale is checked in a child
 * process, the probe program, started with the row's own environment so the charset seen can
 * differ per row. encode and decode give an empty optional for text or bytes they cannot convert,
 * while decodeLenient puts U+FFFD in their place. cleanup clears the override after each slot so
 * one slot's setSystemCharset cannot reach the next.
 */
#include "zorvane/common/codepage.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

class TstCodepage : public QObject {
    Q_OBJECT

    QTemporaryDir m_locales; // a GBK locale built for the test

private slots:
    void cleanup() { codepage::setSystemCharset({}); }

    void localeCharset()
    {
        // Under the C.UTF-8 locale of the test run (and under plain C) the
        // code page is UTF-8.
        const QByteArray cs = codepage::systemCharset().toUpper();
        // Both spellings are accepted, as either may come back for the same locale.
        QVERIFY2(cs == "UTF-8" || cs == "UTF8", cs.constData());
    }

    void charsetOfTheLocale_data()
    {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("expected");
        // Each expected line is the charset followed by the hex of the probe's text in it; C and
        // POSIX also come out as UTF-8.
        QTest::newRow("c locale") << QStringList{"LC_ALL=C"} << QStringLiteral("UTF-8 e4b88be8bdbd");
        QTest::newRow("posix locale") << QStringList{"LC_ALL=POSIX"} << QStringLiteral("UTF-8 e4b88be8bdbd");
        QTest::newRow("utf-8 locale") << QStringList{"LC_ALL=C.UTF-8"} << QStringLiteral("UTF-8 e4b88be8bdbd");
        QTest::newRow("gbk locale") << QStringList{"LC_ALL=zh_CN.GBK"} << QStringLiteral("GBK cfc2d4d8");
        QTest::newRow("gbk from LANG") << QStringList{"LANG=zh_CN.GBK"} << QStringLiteral("GBK cfc2d4d8");
        // LC_CTYPE decides the charset over LANG when both are set.
        QTest::newRow("gbk from LC_CTYPE") << QStringList{"LANG=C.UTF-8", "LC_CTYPE=zh_CN.GBK"} << QStringLiteral("GBK cfc2d4d8");
    }

    void charsetOfTheLocale()
    {
        // A process started under a locale finds that locale's charset. The
        // GBK locale is built into a private folder for the test.
        QFETCH(QStringList, environment);
        QFETCH(QString, expected);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Cleared first so that only the row's variables choose the locale.
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
            env.remove(QString::fromLatin1(name));
        if (expected.startsWith(QLatin1String("GBK"))) {
            const QString gbk = m_locales.filePath(QStringLiteral("zh_CN.GBK"));
            // Built only once; later GBK rows find the folder already there.
            if (!QFileInfo(gbk).isDir()) {
                const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
                // Without localedef or the GBK charmap the locale cannot be built, so the row is
                // skipped instead of failing.
                if (localedef.isEmpty() || !QFile::exists(QStringLiteral("/usr/share/i18n/charmaps/GBK.gz")))
                    QSKIP("no localedef or GBK charmap on this machine");
                QProcess def;
                // -c makes localedef write the locale even when it reports warnings.
                def.start(localedef, {QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("zh_CN"), QStringLiteral("-f"),
                                      QStringLiteral("GBK"), gbk});
                QVERIFY(def.waitForFinished(50000));
                QVERIFY2(QFileInfo(gbk).isDir(), def.readAllStandardError().constData());
            }
            env.insert(QStringLiteral("LOCPATH"), m_locales.path());
        }
        for (const QString& assignment : environment)
            env.insert(assignment.section(QLatin1Char('='), 0, 0), assignment.section(QLatin1Char('='), 1));
        // glibc keeps a little of a locale loaded from LOCPATH for good; a
        // leak-checking build must not count that against the probe.
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        QProcess probe;
        probe.setProcessEnvironment(env);
        // ZV_CHARSETPROBE holds the path of the probe program built alongside the test.
        probe.start(QStringLiteral(ZV_CHARSETPROBE), QStringList());
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(QString::fromLatin1(probe.readAllStandardOutput()).trimmed(), expected);
    }

    void overrideCharset()
    {
        // The override replaces the locale's charset for both systemCharset and the one-argument
        // encode.
        codepage::setSystemCharset("GBK");
        QCOMPARE(codepage::systemCharset(), QByteArray("GBK"));
        QCOMPARE(codepage::encode(QStringLiteral("下载")), std::optional<QByteArray>(QByteArray("\xCF\xC2\xD4\xD8")));
        // An empty charset drops the override, so encode goes back to the locale's UTF-8.
        codepage::setSystemCharset({});
        QCOMPARE(codepage::encode(QStringLiteral("下载")), std::optional<QByteArray>(QStringLiteral("下载").toUtf8()));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("utf-8 ascii") << QByteArray("UTF-8") << QStringLiteral("Path.txt") << QByteArray("Path.txt");
        QTest::newRow("utf-8 chinese") << QByteArray("UTF-8") << QStringLiteral("收藏夹") << QByteArray("\xE6\x94\xB6\xE8\x97\x8F\xE5\xA4\xB9");
        QTest::newRow("utf-8 emoji") << QByteArray("UTF-8") << QStringLiteral("😀") << QByteArray("\xF0\x9F\x98\x80");
        QTest::newRow("gbk chinese") << QByteArray("GBK") << QStringLiteral("收藏夹") << QByteArray("\xCA\xD5\xB2\xD8\xBC\xD0");
        QTest::newRow("gbk mixed") << QByteArray("GBK") << QStringLiteral("Flash_下载.swf") << QByteArray("Flash_\xCF\xC2\xD4\xD8.swf");
        QTest::newRow("gbk full-width") << QByteArray("GBK") << QStringLiteral("！") << QByteArray("\xA3\xA1");
        QTest::newRow("empty") << QByteArray("GBK") << QString() << QByteArray();
        // An embedded NUL survives both ways, so the length of 3 is kept.
        QTest::newRow("nul kept") << QByteArray("GBK") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QByteArray("a\0b", 3);
    }

    void roundTrip()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Every row must agree four ways: strict encode, strict decode, lenient decode, and
        // canEncode.
        QCOMPARE(codepage::encode(text, charset), std::optional<QByteArray>(bytes));
        QCOMPARE(codepage::decode(bytes, charset), std::optional<QString>(text));
        QCOMPARE(codepage::decodeLenient(bytes, charset), text);
        QVERIFY(codepage::canEncode(text, charset));
    }

    void unencodable_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QString>("text");
        QTest::newRow("gbk emoji") << QByteArray("GBK") << QStringLiteral("a😀b");
        QTest::newRow("gbk korean") << QByteArray("GBK") << QStringLiteral("한국");
        QTest::newRow("latin1 chinese") << QByteArray("ISO-8859-1") << QStringLiteral("下载");
        // A lone surrogate is refused even by UTF-8, which can hold any whole character.
        QTest::newRow("utf-8 lone surrogate") << QByteArray("UTF-8") << QString(QChar(0xD800));
        QTest::newRow("gbk lone surrogate") << QByteArray("GBK") << QString(QChar(0xDC00));
        // An unknown charset name refuses even plain ASCII.
        QTest::newRow("unknown charset") << QByteArray("NO-SUCH-CHARSET") << QStringLiteral("a");
    }

    void unencodable()
    {
        // Refused as a whole: no substitute character ever reaches a file.
        QFETCH(QByteArray, charset);
        QFETCH(QString, text);
        QCOMPARE(codepage::encode(text, charset), std::nullopt);
        QVERIFY(!codepage::canEncode(text, charset));
    }

    void invalidBytes_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("lenient");
        QTest::newRow("utf-8 stray byte") << QByteArray("UTF-8") << QByteArray("a\xFF" "b") << QStringLiteral("a\uFFFDb");
        // Here a cut sequence gives one U+FFFD per byte left over: two bytes, two replacements.
        QTest::newRow("utf-8 cut") << QByteArray("UTF-8") << QByteArray("a\xE6\x94") << QStringLiteral("a\uFFFD\uFFFD");
        QTest::newRow("gbk stray byte") << QByteArray("GBK") << QByteArray("a\xFF" "b") << QStringLiteral("a\uFFFDb");
        // The complete pair decodes, and only the trailing lead byte becomes one U+FFFD.
        QTest::newRow("gbk cut") << QByteArray("GBK") << QByteArray("\xCA\xD5\xB2") << QStringLiteral("收\uFFFD");
    }

    void invalidBytes()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, lenient);
        QCOMPARE(codepage::decode(bytes, charset), std::nullopt);
        QCOMPARE(codepage::decodeLenient(bytes, charset), lenient);
    }

    void longText()
    {
        // Each repeat is 2 Chinese characters at 2 bytes in GBK and 5 ASCII at 1, so 9 bytes, and
        // 900000 in all.
        const QString text = QString(QStringLiteral("下载Flash")).repeated(100000);
        auto bytes = codepage::encode(text, "GBK");
        QVERIFY(bytes);
        QCOMPARE(bytes->size(), 100000 * 9);
        QCOMPARE(codepage::decode(*bytes, "GBK"), std::optional<QString>(text));
    }
};

QTEST_GUILESS_MAIN(TstCodepage)
#include "tst_codepage.moc"
