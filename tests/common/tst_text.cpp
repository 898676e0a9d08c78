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
};

QTEST_APPLESS_MAIN(TstText)
#include "tst_text.moc"
