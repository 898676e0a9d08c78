// The fuzzers' corpus, replayed under the normal build: every input kept in
// fuzz/corpus/<target>/ (the interesting ones, and each one that once broke a
// promise) goes through the same checks the libFuzzer programs run.
#include "checks.h"

#include <QDir>
#include <QFile>
#include <QtTest>

class TstFuzzCorpus : public QObject {
    Q_OBJECT
private slots:
    void corpus_data();
    void corpus();
};

void TstFuzzCorpus::corpus_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("path");
    const QDir root(QStringLiteral(ZV_FUZZ_CORPUS));
    QVERIFY2(root.exists(), qPrintable(root.path()));
    for (const char* target : {"srcvalue", "records", "regfile", "charset"}) {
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
    else
        broken = zv::fuzz::checkCharset(input);
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

QTEST_GUILESS_MAIN(TstFuzzCorpus)
#include "tst_fuzzcorpus.moc"
