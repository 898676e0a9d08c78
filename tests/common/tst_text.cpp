/*
 * Tests two text helpers: trimSpaces removes the space character at both ends, and
 * hasLineBreakOrNul looks for LF, CR or NUL anywhere in the text.
 */
#include "zorvane/common/text.h"
#include <QtTest>

class TstText : public QObject {
    Q_OBJECT
private slots:
    void trimSpaces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only spaces") << "   " << "";
        QTest::newRow("both ends") << "  a b  " << "a b";
        // Tab, line feed and the ideographic space U+3000 all survive trimming; only plain spaces
        // go.
        QTest::newRow("tab stays") << "\ta.swf " << "\ta.swf";
        QTest::newRow("line break stays") << " a.swf\n" << "a.swf\n";
        QTest::newRow("ideographic space stays") << QStringLiteral("\u3000名称 ") << QStringLiteral("\u3000名称");
        QTest::newRow("nothing to trim") << "a.swf" << "a.swf";
    }
    void trimSpaces()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(zv::trimSpaces(text), trimmed);
    }

    void hasLineBreakOrNul_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("plain") << QStringLiteral("收藏 a,\"b\"\t") << false;
        QTest::newRow("line feed") << "a\nb" << true;
        QTest::newRow("carriage return at the end") << "ab\r" << true;
        QTest::newRow("NUL at the start") << QString(QChar(0)) + QStringLiteral("ab") << true;
        // U+2028 is not counted; only LF, CR and NUL are.
        QTest::newRow("line separator is no line break here") << QStringLiteral("a\u2028b") << false;
    }
    void hasLineBreakOrNul()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        QCOMPARE(zv::hasLineBreakOrNul(text), found);
    }
};

// Neither helper needs an application object, so none is created.
QTEST_APPLESS_MAIN(TstText)
#include "tst_text.moc"
