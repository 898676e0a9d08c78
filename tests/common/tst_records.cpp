/*
 * Tests the record text format: formatRecord and encodeRecord write each field quoted, comma
 * separated and CRLF terminated, and RecordReader reads fields back with nextField, nextRecord and
 * atEnd. readRecords groups fields into fixed-size records, and writeRecordFile and readRecordFile
 * move whole files through a named charset or the system one set with codepage::setSystemCharset.
 * The read rows chart how the reader treats loose or damaged text, and the last tests check speed,
 * very long input and random input.
 */
#include "zorvane/common/codepage.h"
#include "zorvane/common/records.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {

// Flattens every field of the text into one list, record boundaries ignored; it stops at the first
// empty optional from nextField.
QStringList allFields(const QString& text)
{
    QStringList fields;
    RecordReader reader(text);
    while (auto f = reader.nextField())
        fields << *f;
    return fields;
}

// An unreadable file gives an empty array.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstRecords : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function, so the GBK charset set by systemCodePageIsTheDefault does not
    // carry into later tests.
    void cleanup() { codepage::setSystemCharset({}); }

    void format_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("line");
        QTest::newRow("favorite") << QStringList{"动画", "/home/u/swf"} << QStringLiteral("\"动画\",\"/home/u/swf\"\r\n");
        QTest::newRow("hand-off") << QStringList{"http://h/a.swf,/tmp/a.swf"} << QStringLiteral("\"http://h/a.swf,/tmp/a.swf\"\r\n");
        QTest::newRow("empty field") << QStringList{""} << QStringLiteral("\"\"\r\n");
        // Leading and trailing spaces inside a field are written as they are, within the quotes.
        QTest::newRow("spaces kept") << QStringList{" a ", "b"} << QStringLiteral("\" a \",\"b\"\r\n");
    }

    void format()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, line);
        QCOMPARE(formatRecord(fields), std::optional<QString>(line));
        // What is written is read back as written.
        QCOMPARE(allFields(line), fields);
    }

    void unwritableFields_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("quote") << QStringList{"a\"b"};
        QTest::newRow("line feed") << QStringList{"ok", "a\nb"};
        // The format has no escape for quotes or line ends, so any record holding one is refused
        // as a whole, even when its other fields are fine.
        QTest::newRow("carriage return") << QStringList{"a\rb"};
    }

    void unwritableFields()
    {
        QFETCH(QStringList, fields);
        QCOMPARE(formatRecord(fields), std::nullopt);
        QCOMPARE(encodeRecord(fields), std::nullopt);
    }

    void encodeInCodePage()
    {
        QCOMPARE(encodeRecord({"收藏夹", "/a"}, "GBK"), std::optional<QByteArray>(QByteArray("\"\xCA\xD5\xB2\xD8\xBC\xD0\",\"/a\"\r\n")));
        QCOMPARE(encodeRecord({"收藏夹", "/a"}, "UTF-8"), std::optional<QByteArray>(QStringLiteral("\"收藏夹\",\"/a\"\r\n").toUtf8()));
        // A character outside the target charset also refuses the record, instead of writing a
        // substitute.
        QCOMPARE(encodeRecord({"😀", "/a"}, "GBK"), std::nullopt);
    }

    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("two records") << QStringLiteral("\"a\",\"/x\"\r\n\"b\",\"/y\"\r\n") << QStringList{"a", "/x", "b", "/y"};
        QTest::newRow("comma inside quotes") << QStringLiteral("\"u,t\"\r\n\"v,w\"\r\n") << QStringList{"u,t", "v,w"};
        // Spaces around a field are dropped whether or not it is quoted; spaces inside an unquoted
        // field, as in a b, are kept.
        QTest::newRow("spaces around") << QStringLiteral("  \"a\"  ,  \"b\"  \r\n") << QStringList{"a", "b"};
        QTest::newRow("unquoted") << QStringLiteral("a b , c\r\nd\r\n") << QStringList{"a b", "c", "d"};
        QTest::newRow("mixed") << QStringLiteral("\"a\",b\r\n") << QStringList{"a", "b"};
        // LF alone, CR alone and CRLF all end a record.
        QTest::newRow("lf only") << QStringLiteral("\"a\",\"b\"\n\"c\",\"d\"\n") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("lone cr") << QStringLiteral("\"a\",\"b\"\r\"c\",\"d\"") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("no final line end") << QStringLiteral("\"a\",\"b\"") << QStringList{"a", "b"};
        // An unclosed quote takes the rest of the text, and a quoted field may hold line ends,
        // which come back unchanged.
        QTest::newRow("missing closing quote") << QStringLiteral("\"a\",\"b") << QStringList{"a", "b"};
        QTest::newRow("quote runs over line end") << QStringLiteral("\"a\r\nb\",\"c\"\r\n") << QStringList{"a\r\nb", "c"};
        // Text between a closing quote and the next comma is dropped.
        QTest::newRow("text after closing quote") << QStringLiteral("\"a\"xyz,\"b\"\r\n") << QStringList{"a", "b"};
        QTest::newRow("empty quoted") << QStringLiteral("\"\",\"\"\r\n") << QStringList{"", ""};
        QTest::newRow("empty unquoted") << QStringLiteral("a,,b\r\n") << QStringList{"a", "", "b"};
        // A comma promises another field, so a comma right before a line end or the end of the
        // text yields one empty field.
        QTest::newRow("comma before line end") << QStringLiteral("a,\r\nb\r\n") << QStringList{"a", "", "b"};
        QTest::newRow("comma at end") << QStringLiteral("a,") << QStringList{"a", ""};
        // Blank lines, including one of spaces only, produce no fields.
        QTest::newRow("blank lines skipped") << QStringLiteral("\r\n\r\n\"a\",\"b\"\r\n   \r\n\r\n\"c\",\"d\"\r\n\r\n") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("empty text") << QString() << QStringList{};
        QTest::newRow("only line ends") << QStringLiteral("\r\n\n\r") << QStringList{};
        // A lone quote is one empty field, not none.
        QTest::newRow("lone quote") << QStringLiteral("\"") << QStringList{""};
        // NUL is an ordinary character to the reader, kept both inside and outside quotes.
        QTest::newRow("nul bytes") << (QStringLiteral("\"a") + QChar(0) + QStringLiteral("b\",") + QChar(0) + QStringLiteral("\r\n"))
                                   << QStringList{QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QString(QChar(0))};
        QTest::newRow("chinese") << QStringLiteral("\"动画\",\"/媒体/swf\"\r\n") << QStringList{"动画", "/媒体/swf"};
    }

    void read()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, fields);
        QCOMPARE(allFields(text), fields);
    }

    void atEndFollowsFields()
    {
        RecordReader reader(QStringLiteral("\"a\",\"b\"\r\n\r\n"));
        QVERIFY(!reader.atEnd());
        QCOMPARE(reader.nextField(), std::optional<QString>(QStringLiteral("a")));
        QVERIFY(!reader.atEnd());
        QCOMPARE(reader.nextField(), std::optional<QString>(QStringLiteral("b")));
        // Trailing blank lines do not count as more input: atEnd turns true as soon as the last
        // field is taken, and further calls keep returning nothing.
        QVERIFY(reader.atEnd());
        QCOMPARE(reader.nextField(), std::nullopt);
        QCOMPARE(reader.nextField(), std::nullopt);

        RecordReader afterComma(QStringLiteral("a,"));
        QVERIFY(afterComma.nextField());
        QVERIFY(!afterComma.atEnd()); // the comma promised one more field
        QCOMPARE(afterComma.nextField(), std::optional<QString>(QString()));
        QVERIFY(afterComma.atEnd());
    }

    void incompleteLastRecordIsDropped()
    {
        // With two fields per record, the third record has only "c" and is dropped rather than
        // returned short.
        const auto records = readRecords(QStringLiteral("\"a\",\"/x\"\r\n\"b\",\"/y\"\r\n\"c\"\r\n"), 2);
        QCOMPARE(records, (QList<QStringList>{{"a", "/x"}, {"b", "/y"}}));
        // A record size of zero gives no records at all, even though the text holds a field.
        QCOMPARE(readRecords(QStringLiteral("\"a\""), 0), QList<QStringList>{});
    }

    void fileRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("charset");
        QTest::newRow("utf-8") << QByteArray("UTF-8");
        QTest::newRow("gbk") << QByteArray("GBK");
    }

    void fileRoundTrip()
    {
        QFETCH(QByteArray, charset);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Path.txt"));
        const QList<QStringList> records{{"动画", "/home/u/动画"}, {"games, old", "/srv/g"}};
        QVERIFY(writeRecordFile(path, records, charset));
        // The expected bytes are the joined record lines encoded in the row's charset, so the
        // comma in "games, old" must stay inside its quotes.
        const QByteArray expected = *codepage::encode(QStringLiteral("\"动画\",\"/home/u/动画\"\r\n\"games, old\",\"/srv/g\"\r\n"), charset);
        QCOMPARE(readBytes(path), expected);
        auto text = readRecordFile(path, charset);
        QVERIFY(text);
        QCOMPARE(readRecords(*text, 2), records);
    }

    void systemCodePageIsTheDefault()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tmptool.txt"));
        codepage::setSystemCharset("GBK");
        // No charset is passed for writing or for reading, so both use the system charset set just
        // above; the expected bytes are fixed.
        QVERIFY(writeRecordFile(path, {{"http://h/下载.swf,/tmp/"}}));
        QCOMPARE(readBytes(path), QByteArray("\"http://h/\xCF\xC2\xD4\xD8.swf,/tmp/\"\r\n"));
        QCOMPARE(readRecords(*readRecordFile(path), 1), (QList<QStringList>{{"http://h/下载.swf,/tmp/"}}));
    }

    void refusedWriteLeavesFileUntouched_data()
    {
        QTest::addColumn<QList<QStringList>>("records");
        // The first record is writable and only the second fails, showing that nothing is written
        // when any record is refused.
        QTest::newRow("not in gbk") << QList<QStringList>{{"ok", "/a"}, {"😀", "/b"}};
        QTest::newRow("quote in field") << QList<QStringList>{{"a\"b", "/a"}};
    }

    void refusedWriteLeavesFileUntouched()
    {
        QFETCH(QList<QStringList>, records);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Path.txt"));
        QVERIFY(writeRecordFile(path, {{"old", "/old"}}, "GBK"));
        const QByteArray before = readBytes(path);
        QVERIFY(!writeRecordFile(path, records, "GBK"));
        QCOMPARE(readBytes(path), before);
    }

    void unreadableAndUnwritableFiles()
    {
        QTemporaryDir dir;
        QCOMPARE(readRecordFile(dir.filePath(QStringLiteral("missing.txt"))), std::nullopt);
        // A folder path is refused for reading just like a missing file, and writing does not
        // create missing parent folders.
        QCOMPARE(readRecordFile(dir.path()), std::nullopt); // a folder
        QVERIFY(!writeRecordFile(dir.filePath(QStringLiteral("no/such/folder/Path.txt")), {{"a", "b"}}));
    }

    void invalidBytesInFileAreReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Path.txt"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\"a\xFF\",\"/x\"\r\n");
        f.close();
        // The byte 0xFF is not valid UTF-8; it reads as U+FFFD and the rest of the record is
        // unaffected.
        QCOMPARE(readRecords(*readRecordFile(path, "UTF-8"), 2), (QList<QStringList>{{"a\uFFFD", "/x"}}));
    }

    void millionRecords()
    {
        QString text;
        // Records run from 11 to 13 characters, so this reserves roughly the whole text up front
        // instead of regrowing it a million times.
        text.reserve(1000000 * 12);
        for (int i = 0; i < 1000000; ++i)
            text += QStringLiteral("\"n%1\",\"/d\"\r\n").arg(i % 1000);
        QElapsedTimer timer;
        timer.start();
        RecordReader reader(text);
        int count = 0;
        while (auto record = reader.nextRecord(2)) {
            // The last record has i = 999999, and 999999 % 1000 = 999 gives n999.
            if (count == 999999)
                QCOMPARE(*record, (QStringList{"n999", "/d"}));
            ++count;
        }
        QCOMPARE(count, 1000000);
        QVERIFY(reader.atEnd());
        // Time is only logged, never asserted.
        qInfo("1000000 records read in %lld ms", timer.elapsed());
    }

    void veryLongLines()
    {
        const QString big(4 * 1024 * 1024, QLatin1Char('x'));
        // The second big field is unquoted and ends at the end of the text.
        QCOMPARE(allFields(QLatin1Char('"') + big + QStringLiteral("\",") + big), (QStringList{big, big}));
        // No closing quote over megabytes of text: one field to the end.
        QCOMPARE(allFields(QLatin1Char('"') + big).size(), 1);
    }

    void randomInputNeverHangs()
    {
        // Random text made of the characters that matter to the reader: each
        // field read must move forward, and the fields are no more than the
        // text has characters plus one.
        auto* rng = QRandomGenerator::global();
        // Quote, space, CR and LF each appear twice among the twelve characters, so they are drawn
        // twice as often as the rest.
        const QString alphabet = QStringLiteral("\"\", \r\n\r\na b") + QChar(0) + QStringLiteral("下");
        QElapsedTimer timer;
        timer.start();
        qint64 inputs = 0;
        // The loop runs for about three seconds of wall time, so the number of inputs varies from
        // run to run.
        while (timer.elapsed() < 3000) {
            QString text;
            const int length = rng->bounded(200);
            for (int i = 0; i < length; ++i)
                text += alphabet[rng->bounded(alphabet.size())];
            RecordReader reader(text);
            int fields = 0;
            while (reader.nextField()) {
                ++fields;
                // The bound is met exactly by ",", one character that gives two empty fields; the
                // failing text is printed.
                QVERIFY2(fields <= text.size() + 1, qPrintable(text));
            }
            QVERIFY(reader.atEnd());
            ++inputs;
        }
        qInfo("%lld random inputs read", inputs);
    }
};

QTEST_GUILESS_MAIN(TstRecords)
#include "tst_records.moc"
