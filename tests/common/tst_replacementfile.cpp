#include "zorvane/common/replacementfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using zv::ReplacementFile;

Q_DECLARE_METATYPE(ReplacementFile::Kind)

namespace {

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TstReplacementFile : public QObject {
    Q_OBJECT

private slots:
    void outcomes_data();
    void outcomes();
    void unnamedIsInvisibleWhileWritten();
    void missingDirectoryIsNotCreated_data();
    void missingDirectoryIsNotCreated();
    void directoryRemovedBeforeCommit_data();
    void directoryRemovedBeforeCommit();
    void targetIsADirectory();
};

void TstReplacementFile::outcomes_data()
{
    QTest::addColumn<ReplacementFile::Kind>("kind");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<QString>("ending"); // commit, discard, destroy
    for (auto kind : {ReplacementFile::Kind::Unnamed, ReplacementFile::Kind::Named}) {
        const char* k = kind == ReplacementFile::Kind::Unnamed ? "unnamed" : "named";
        for (bool old : {false, true}) {
            for (const char* ending : {"commit", "discard", "destroy"})
                QTest::addRow("%s, %s, %s", k, old ? "old file" : "no file", ending) << kind << old << QString::fromLatin1(ending);
        }
    }
}

void TstReplacementFile::outcomes()
{
    QFETCH(ReplacementFile::Kind, kind);
    QFETCH(bool, oldFile);
    QFETCH(QString, ending);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("m.swf"));
    if (oldFile) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner)); // read-only: still replaced, as the force delete did
    }
    {
        ReplacementFile file(target, kind);
        QVERIFY(file.open());
        QCOMPARE(file.device().write("new content"), qint64(11));
        QCOMPARE(file.size(), qint64(11));
        if (ending == QLatin1String("commit"))
            QVERIFY2(file.commit(), qPrintable(file.errorString()));
        else if (ending == QLatin1String("discard"))
            file.discard();
    }
    const bool replaced = ending == QLatin1String("commit");
    QCOMPARE(contents(target), replaced ? QByteArray("new content") : oldFile ? QByteArray("old") : QByteArray("<missing>"));
    QCOMPARE(entries(dir.path()), (replaced || oldFile) ? QStringList{QStringLiteral("m.swf")} : QStringList{});
}

void TstReplacementFile::unnamedIsInvisibleWhileWritten()
{
    QTemporaryDir dir;
    ReplacementFile file(dir.filePath(QStringLiteral("m.swf")));
    QVERIFY(file.open());
    file.device().write("partial");
    QVERIFY(entries(dir.path()).isEmpty());
    QVERIFY(file.commit());
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("m.swf")});
}

void TstReplacementFile::missingDirectoryIsNotCreated_data()
{
    QTest::addColumn<ReplacementFile::Kind>("kind");
    QTest::newRow("unnamed") << ReplacementFile::Kind::Unnamed;
    QTest::newRow("named") << ReplacementFile::Kind::Named;
}

void TstReplacementFile::missingDirectoryIsNotCreated()
{
    QFETCH(ReplacementFile::Kind, kind);
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    ReplacementFile file(gone + QStringLiteral("/m.swf"), kind);
    QVERIFY(!file.open());
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(!file.commit());
    QVERIFY(!QFileInfo::exists(gone));
}

void TstReplacementFile::directoryRemovedBeforeCommit_data()
{
    missingDirectoryIsNotCreated_data();
}

void TstReplacementFile::directoryRemovedBeforeCommit()
{
    QFETCH(ReplacementFile::Kind, kind);
    QTemporaryDir dir;
    const QString sub = dir.filePath(QStringLiteral("favorite"));
    QVERIFY(QDir().mkdir(sub));
    ReplacementFile file(sub + QStringLiteral("/m.swf"), kind);
    QVERIFY(file.open());
    file.device().write("data");
    QVERIFY(QDir(sub).removeRecursively());
    QVERIFY(!file.commit());
    QVERIFY(!QFileInfo::exists(sub));
}

void TstReplacementFile::targetIsADirectory()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("m.swf")));
    ReplacementFile file(dir.filePath(QStringLiteral("m.swf")));
    QVERIFY(file.open());
    file.device().write("data");
    QVERIFY(!file.commit());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("m.swf"))).isDir());
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("m.swf")});
}

QTEST_GUILESS_MAIN(TstReplacementFile)
#include "tst_replacementfile.moc"
