// The fuzzers' corpus, replayed under the normal build: every input kept in
// fuzz/corpus/<target>/ (the interesting ones, and each one that once broke a
// promise) goes through the same checks the libFuzzer programs run.
#include "checks.h"
#include "platform/registry/regfile.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TstFuzzCorpus : public QObject {
    Q_OBJECT
private slots:
    void corpus_data();
    void corpus();
    // Found by fuzz_regfile: a quoted string value holding a NUL came back
    // cut at the NUL after a write, so the hive changed on its way through.
    void hiveStringEndsAtFirstNul();
};

void TstFuzzCorpus::corpus_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    const QDir root(QStringLiteral(ZV_FUZZ_CORPUS));
    QVERIFY2(root.exists(), qPrintable(root.path()));
    for (const char* target : {"srcvalue", "records", "regfile", "charset", "boundedread"}) {
        const QDir dir(root.filePath(QLatin1String(target)));
        const QStringList files = dir.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!files.isEmpty(), target);
        for (const QString& file : files) {
            const QString name = QLatin1String(target) + u'/' + file;
            QTest::newRow(qPrintable(name)) << QString::fromLatin1(target) << dir.filePath(file);
        }
    }
}

void TstFuzzCorpus::corpus()
{
    QFETCH(QString, target);
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray input = file.readAll();
    QString broken;
    if (target == QLatin1String("srcvalue"))
        broken = zv::fuzz::checkSrcValue(input);
    else if (target == QLatin1String("records"))
        broken = zv::fuzz::checkRecords(input);
    else if (target == QLatin1String("regfile"))
        broken = zv::fuzz::checkRegFile(input);
    else if (target == QLatin1String("boundedread"))
        broken = zv::fuzz::checkBoundedRead(input);
    else
        broken = zv::fuzz::checkCharset(input);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

void TstFuzzCorpus::hiveStringEndsAtFirstNul()
{
    static const char raw[] = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"ab\0cd\"\r\n";
    const QByteArray text(raw, sizeof raw - 1);
    QVERIFY(text.contains('\0'));
    bool damaged = true;
    const zv::reg::Document doc = zv::reg::Document::parse(text, &damaged);
    QVERIFY(!damaged);
    const zv::reg::Key* key = doc.findKey(QStringLiteral("K"));
    QVERIFY(key);
    QCOMPARE(zv::reg::Document::findValue(*key, QStringLiteral("v"))->data, QStringLiteral("ab"));

    const zv::reg::Document again = zv::reg::Document::parse(doc.serialize(), &damaged);
    QVERIFY(!damaged);
    QCOMPARE(zv::reg::Document::findValue(*again.findKey(QStringLiteral("K")), QStringLiteral("v"))->data,
             QStringLiteral("ab"));

    // Set through the document, the same rule.
    zv::reg::Document made;
    zv::reg::Key* k = made.ensureKey(QStringLiteral("K"));
    QVERIFY(zv::reg::Document::setString(*k, QStringLiteral("v"), QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")));
    QCOMPARE(zv::reg::Document::findValue(*k, QStringLiteral("v"))->data, QStringLiteral("ab"));
    QVERIFY(!zv::reg::Document::setString(*k, QStringLiteral("v"), QStringLiteral("ab")));
}

QTEST_GUILESS_MAIN(TstFuzzCorpus)
#include "tst_fuzzcorpus.moc"
