#include "zorvane/common/codepage.h"

#include <QtTest>

using namespace zv;

class TestCodepage : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { codepage::setSystemCharset({}); }

    void localeCharset()
    {
        // Under the C.UTF-8 locale of the test run (and under plain C) the
        // code page is UTF-8.
        const QByteArray cs = codepage::systemCharset().toUpper();
        QVERIFY2(cs == "UTF-8" || cs == "UTF8", cs.constData());
    }

    void overrideCharset()
    {
        codepage::setSystemCharset("GBK");
        QCOMPARE(codepage::systemCharset(), QByteArray("GBK"));
        QCOMPARE(codepage::encode(QStringLiteral("下载")), std::optional<QByteArray>(QByteArray("\xCF\xC2\xD4\xD8")));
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
        QTest::newRow("nul kept") << QByteArray("GBK") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << QByteArray("a\0b", 3);
    }

    void roundTrip()
    {
        QFETCH(QByteArray, charset);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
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
        QTest::newRow("utf-8 lone surrogate") << QByteArray("UTF-8") << QString(QChar(0xD800));
        QTest::newRow("gbk lone surrogate") << QByteArray("GBK") << QString(QChar(0xDC00));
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
        QTest::newRow("utf-8 cut") << QByteArray("UTF-8") << QByteArray("a\xE6\x94") << QStringLiteral("a\uFFFD\uFFFD");
        QTest::newRow("gbk stray byte") << QByteArray("GBK") << QByteArray("a\xFF" "b") << QStringLiteral("a\uFFFDb");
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
        const QString text = QString(QStringLiteral("下载Flash")).repeated(100000);
        auto bytes = codepage::encode(text, "GBK");
        QVERIFY(bytes);
        QCOMPARE(bytes->size(), 100000 * 9);
        QCOMPARE(codepage::decode(*bytes, "GBK"), std::optional<QString>(text));
    }
};

QTEST_GUILESS_MAIN(TestCodepage)
#include "tst_codepage.moc"
