/*
 * Tests ReplacementFile, which writes new content for a target path into a temporary file and puts
 * it in place on commit, and the one-call replaceFileContent. The tests cover both kinds, Unnamed
 * and Named, each way a write ends (commit, discard or destruction), and cases such as a missing
 * or removed folder, a folder at the target, symbolic links and link loops. Each checks both the
 * target's content and, through entries, that no temporary file is left beside it.
 */
#include "zorvane/common/replacementfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using zv::ReplacementFile;

// Lets ReplacementFile::Kind serve as a QtTest data column.
Q_DECLARE_METATYPE(ReplacementFile::Kind)

namespace {

QStringList entries(const QString& dir)
{
    // Hidden and system entries are listed too, sorted by name, so any leftover temporary file
    // shows up in the comparisons.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one.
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
    void linksAreWrittenThrough_data();
    void linksAreWrittenThrough();
    void linkLoopFails();
    void modeKeptOrGiven_data();
    void modeKeptOrGiven();
    void commitNewNeverReplaces_data();
    void commitNewNeverReplaces();
    void twoWritersNeverMix();
    void replaceFileContentLeavesNothingOnFailure();
};

void TstReplacementFile::outcomes_data()
{
    QTest::addColumn<ReplacementFile::Kind>("kind");
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<QString>("ending"); // commit, discard, destroy
    // Two kinds, two starting states and three endings give twelve rows.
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
        // The inner block ends the ReplacementFile's life before the checks, so the destroy rows
        // test destruction with neither commit nor discard.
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
    // Only commit changes the target; discard and destruction leave the old content, or no file at
    // all.
    QCOMPARE(contents(target), replaced ? QByteArray("new content") : oldFile ? QByteArray("old") : QByteArray("<missing>"));
    // The folder ends with the target alone or empty, never with a temporary file.
    QCOMPARE(entries(dir.path()), (replaced || oldFile) ? QStringList{QStringLiteral("m.swf")} : QStringList{});
}

void TstReplacementFile::unnamedIsInvisibleWhileWritten()
{
    QTemporaryDir dir;
    ReplacementFile file(dir.filePath(QStringLiteral("m.swf")));
    QVERIFY(file.open());
    file.device().write("partial");
    // With the default kind the folder shows nothing while content is being written.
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
    // After a failed open, commit fails too, and the missing folder is not made along the way.
    QVERIFY(!file.commit());
    QVERIFY(!QFileInfo::exists(gone));
}

void TstReplacementFile::directoryRemovedBeforeCommit_data()
{
    // Same two kind rows as missingDirectoryIsNotCreated.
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
    // The folder vanishes after open, while the content is still pending.
    QVERIFY(QDir(sub).removeRecursively());
    QVERIFY(!file.commit());
    // Commit fails and does not bring the folder back.
    QVERIFY(!QFileInfo::exists(sub));
}

void TstReplacementFile::targetIsADirectory()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("m.swf")));
    ReplacementFile file(dir.filePath(QStringLiteral("m.swf")));
    // Open succeeds even though a folder holds the target name; the clash only shows at commit,
    // which leaves the folder as it was and no temporary file behind.
    QVERIFY(file.open());
    file.device().write("data");
    QVERIFY(!file.commit());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("m.swf"))).isDir());
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("m.swf")});
}

void TstReplacementFile::linksAreWrittenThrough_data()
{
    QTest::addColumn<ReplacementFile::Kind>("kind");
    QTest::addColumn<QString>("chain"); // how the target is reached
    for (auto kind : {ReplacementFile::Kind::Unnamed, ReplacementFile::Kind::Named}) {
        const char* k = kind == ReplacementFile::Kind::Unnamed ? "unnamed" : "named";
        // "dangling" names the real file before it exists, through the same absolute link as
        // "absolute".
        for (const char* chain : {"absolute", "relative", "two links", "dangling"})
            QTest::addRow("%s, %s", k, chain) << kind << QString::fromLatin1(chain);
    }
}

void TstReplacementFile::linksAreWrittenThrough()
{
    // The link stays a link; the file it names gets the content, in its own
    // folder (where the temporary file is made, too).
    QFETCH(ReplacementFile::Kind, kind);
    QFETCH(QString, chain);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    const QString real = dir.filePath(QStringLiteral("real/hive.reg"));
    if (chain != QLatin1String("dangling")) {
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    const QString link = dir.filePath(QStringLiteral("link.reg"));
    if (chain == QLatin1String("relative")) {
        // The relative link text is resolved from the link's own folder, and in "two links" the
        // middle link points on to the real file.
        QCOMPARE(::symlink("real/hive.reg", QFile::encodeName(link).constData()), 0);
    } else if (chain == QLatin1String("two links")) {
        QVERIFY(QFile::link(real, dir.filePath(QStringLiteral("middle.reg"))));
        QCOMPARE(::symlink("middle.reg", QFile::encodeName(link).constData()), 0);
    } else {
        QVERIFY(QFile::link(real, link));
    }
    ReplacementFile file(link, kind);
    QVERIFY(file.open());
    // resolvedTarget follows every link in the chain, even when the last target does not exist
    // yet.
    QCOMPARE(file.resolvedTarget(), real);
    file.device().write("new");
    QVERIFY2(file.commit(), qPrintable(file.errorString()));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(contents(link), QByteArray("new"));
    QCOMPARE(contents(real), QByteArray("new"));
    // The temporary file was made in real/, and nothing of it remains there.
    QCOMPARE(entries(dir.filePath(QStringLiteral("real"))), QStringList{QStringLiteral("hive.reg")});
}

void TstReplacementFile::linkLoopFails()
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    QVERIFY(QFile::link(b, a));
    QVERIFY(QFile::link(a, b));
    ReplacementFile file(a);
    // Open fails on a loop of links with an error message, and leaves both links in place.
    QVERIFY(!file.open());
    QVERIFY(!file.errorString().isEmpty());
    QVERIFY(QFileInfo(a).isSymLink() && QFileInfo(b).isSymLink());
}

void TstReplacementFile::modeKeptOrGiven_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::addColumn<int>("expected");
    QTest::newRow("kept from the old file") << true << 0640;
    QTest::newRow("given for a new file") << false << 0600;
}

void TstReplacementFile::modeKeptOrGiven()
{
    QFETCH(bool, oldFile);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("Path.txt"));
    if (oldFile) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QCOMPARE(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    }
    // The mode argument applies only when the file is new: 0640 from the old file is kept, and
    // 0600 is used otherwise.
    QVERIFY(zv::replaceFileContent(target, "content", mode_t(0600)));
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    QCOMPARE(int(info.st_mode & 07777), expected);
    QCOMPARE(contents(target), QByteArray("content"));
}

void TstReplacementFile::commitNewNeverReplaces_data()
{
    missingDirectoryIsNotCreated_data();
}

void TstReplacementFile::commitNewNeverReplaces()
{
    QFETCH(ReplacementFile::Kind, kind);
    QTemporaryDir dir;
    const QString taken = dir.filePath(QStringLiteral("a.swf"));
    {
        QFile old(taken);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("user's");
    }
    const QString dangling = dir.filePath(QStringLiteral("b.swf"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), dangling));
    ReplacementFile file(taken, kind);
    file.newFileOnly();
    QVERIFY(file.open());
    file.device().write("movie");
    // commitNew refuses an existing name without touching it, and the same ReplacementFile can
    // then try another name.
    QCOMPARE(file.commitNew(taken), ReplacementFile::NewFile::NameTaken);
    // A link is a taken name, even one that leads nowhere.
    QCOMPARE(file.commitNew(dangling), ReplacementFile::NewFile::NameTaken);
    const QString free = dir.filePath(QStringLiteral("c.swf"));
    QCOMPARE(file.commitNew(free), ReplacementFile::NewFile::Made);
    QCOMPARE(contents(free), QByteArray("movie"));
    QCOMPARE(contents(taken), QByteArray("user's"));
    // The dangling link's target is not created through the link.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
    // Only the three names remain; no temporary file is left once commitNew has made c.swf.
    QCOMPARE(entries(dir.path()), (QStringList{"a.swf", "b.swf", "c.swf"}));
}

void TstReplacementFile::twoWritersNeverMix()
{
    // Two replacements of one file at once: each has its own temporary
    // file, so the result is one content or the other, never a mixture.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("tmptool.txt"));
    // The second kind's pass starts with the target already present from the first pass.
    for (auto kind : {ReplacementFile::Kind::Unnamed, ReplacementFile::Kind::Named}) {
        ReplacementFile first(target, kind);
        ReplacementFile second(target, kind);
        QVERIFY(first.open());
        QVERIFY(second.open());
        // The first writer's writes are split around the second's, so both temporary files are
        // open and growing at once.
        first.device().write(QByteArray(100000, 'a'));
        second.device().write(QByteArray(10, 'b'));
        first.device().write(QByteArray(100000, 'a'));
        // The later commit wins: second's ten bytes are replaced by first's 200000.
        QVERIFY(second.commit());
        QCOMPARE(contents(target), QByteArray(10, 'b'));
        QVERIFY(first.commit());
        QCOMPARE(contents(target), QByteArray(200000, 'a'));
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("tmptool.txt")});
    }
}

void TstReplacementFile::replaceFileContentLeavesNothingOnFailure()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Path.txt")));
    QString error;
    // std::nullopt passes no mode; the error text comes back through the pointer.
    QVERIFY(!zv::replaceFileContent(dir.filePath(QStringLiteral("Path.txt")), "x", std::nullopt, &error));
    QVERIFY(!error.isEmpty());
    // Failure leaves only the folder that blocked the target.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("Path.txt")});
}

QTEST_GUILESS_MAIN(TstReplacementFile)
#include "tst_replacementfile.moc"
