// The favorites store Path.txt: its place, reading its whole records past
// damaged ones, and replacing or extending it in one step, under a lock,
// without ever leaving half a store or losing what could not be read.
#include "library/favorites/packstore.h"
#include "library/core/mflashdefdll.h"
#include "favoritesfixture.h"
#include "zorvane/common/codepage.h"
#include "zorvane/common/paths.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QSet>
#include <sys/stat.h>
#include <QTest>

using namespace zv;
using namespace zv::test;
using namespace Qt::StringLiterals;

// Registers the list type with Qt's meta-type system, which the data-driven tests need to use it
// as a column type in addColumn and to read it back with QFETCH.
Q_DECLARE_METATYPE(QList<zv::PackRecord>)

namespace {
// Formats records as "[name|path]" items joined by spaces, so {A,/a},{B,/b} becomes "[A|/a]
// [B|/b]". The result is copied with qstrdup because QTest frees the string returned by toString
// with delete[].
char* recordsText(const QList<PackRecord>& records)
{
    QStringList parts;
    for (const PackRecord& r : records)
        parts.append(QLatin1Char('[') + r.name + QLatin1String("|") + r.path + QLatin1Char(']'));
    return qstrdup(parts.join(QLatin1Char(' ')).toUtf8().constData());
}

// Uses POSIX stat, which follows links, and reports true only when stat succeeds and the mode is a
// FIFO, so a missing path gives false.
bool isPipe(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Puts an obstacle in the store's way (callers check currentTestFailed).
void makeObstacle(FavoritesFixture& fixture, const QString& obstacle)
{
    // Every obstacle is placed relative to the fixture's library folder. An obstacle name not
    // listed below changes nothing.
    const QDir library(fixture.libraryDir.path());
    // A directory stands at tmpPath.txt, the old fixed temporary name.
    if (obstacle == QLatin1String("tmp-dir")) {
        QVERIFY(library.mkdir(QStringLiteral("tmpPath.txt")));
    } else if (obstacle == QLatin1String("store-dir")) {
        // The existing store is removed first, so a directory can be created in its place. The
        // directory gets an entry inside it, so it is not empty.
        QFile::remove(fixture.storeFile());
        QVERIFY(library.mkpath(QStringLiteral("Path.txt/inside")));
    } else if (obstacle == QLatin1String("folder-file")) {
        // The plain file is created empty and closed when plain goes out of scope. Only its role
        // as dataFolder matters.
        const QString file = library.filePath(QStringLiteral("plain-file"));
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // The store's folder is a plain file: nothing can be written there.
        fixture.state.dataFolder = file;
    } else if (obstacle == QLatin1String("tmp-pipe")) {
        // A FIFO at the temporary name: any open of it for writing could block, and writing
        // through it would leave the pipe in place.
        QCOMPARE(::mkfifo(QFile::encodeName(fixture.tempFile()).constData(), 0600), 0);
    } else if (obstacle == QLatin1String("store-pipe")) {
        // The store file is removed so mkfifo can create a FIFO under its exact name.
        QFile::remove(fixture.storeFile());
        QCOMPARE(::mkfifo(QFile::encodeName(fixture.storeFile()).constData(), 0600), 0);
    } else if (obstacle == QLatin1String("tmp-link")) {
        // A symlink at the temporary name points at "precious". oldTemporaryNameIsNotUsed then
        // checks that the target's contents survive, which shows the write did not follow the
        // link.
        QVERIFY(QFile::link(fixture.libraryDir.filePath(QStringLiteral("precious")), fixture.tempFile()));
    } else if (obstacle == QLatin1String("tmp-stale")) {
        // A 5000-byte leftover at the temporary name. Its size is compared before and after the
        // write to show the file was neither reused nor truncated.
        QFile stale(fixture.tempFile());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(5000, 'z'));
    }
}
} // namespace

namespace QTest {
// Lets QCOMPARE print both record lists readably when two lists differ.
template <> char* toString(const QList<PackRecord>& records) { return recordsText(records); }
} // namespace QTest

// Each slot ending in _data adds rows whose columns the slot of the same name reads with QFETCH.
// QTest runs that slot once per row.
class TstPackStore : public QObject {
    Q_OBJECT
private slots:
    // Every test starts with a UTF-8 code page.
    void initTestCase() { codepage::setSystemCharset("UTF-8"); }
    // Restores UTF-8 after each test, because some tests switch to GBK or ISO-8859-1, and the next
    // test must not inherit that setting.
    void cleanup() { codepage::setSystemCharset("UTF-8"); }

    void fileNames_data();
    void fileNames();

    void read_data();
    void read();
    void readMissing();
    void readDirectory();
    void readPipe();
    void readTruncatesHugeStore();

    void storable_data();
    void storable();

    void write();
    void writeEmpty();
    void oldTemporaryNameIsNotUsed_data();
    void oldTemporaryNameIsNotUsed();
    void writeKeepsPermissions();
    void writeInSystemCodePage();
    void writeUnencodableFails();
    void writeFailure_data();
    void writeFailure();

    void appendCreatesStore();
    void appendKeepsBytes_data();
    void appendKeepsBytes();
    void appendFailure_data();
    void appendFailure();

    void damagedStoreKeptBeforeRewrite_data();
    void damagedStoreKeptBeforeRewrite();
    void noRewriteWithoutBackup();
    void storeInAnotherCharsetKeptBeforeRewrite_data();
    void storeInAnotherCharsetKeptBeforeRewrite();
    void linkedStoreWrittenThrough();
    void concurrentAddsLoseNone();
};

void TstPackStore::fileNames_data()
{
    // The "@" prefix is replaced with the path of a fresh QTemporaryDir.
    QTest::addColumn<QString>("folder"); // "@" stands for a temporary folder
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("folder") << "@/zorvane" << false;
    // The root folder row expects either "/Path.txt" or a path in the data folder, depending on
    // whether "/" turns out to be writable when the test runs.
    QTest::newRow("root") << "/" << false;
    QTest::newRow("read-only folder") << "@/zorvane" << true;
}

// Path.txt and tmpPath.txt after the library's folder by the folder-relative
// rule where that folder is writable (no "//" at the root), after the user's
// data folder otherwise.
void TstPackStore::fileNames()
{
    QFETCH(QString, folder);
    QFETCH(bool, readOnly);
    QTemporaryDir tmp;
    const bool temporary = folder.startsWith(QLatin1Char('@'));
    folder.replace(QLatin1Char('@'), tmp.path());
    // Points the user's data folder into the temporary directory, so the fallback folder is
    // predictable: <tmp>/data/zorvane.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.filePath(QStringLiteral("data"))));
    if (temporary) {
        QVERIFY(QDir().mkpath(folder));
        // Owner read and execute only: the folder can be listed and entered, but not written.
        if (readOnly)
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        // Confirms that folderWritable sees the permission change before the expected path is
        // built from it.
        QCOMPARE(folderWritable(folder), !readOnly);
    }
    // The expectation uses folderWritable at run time, so the root row holds both when the test
    // user can write to "/" and when it cannot.
    const QString expected = folderWritable(folder) ? folder : tmp.filePath(QStringLiteral("data/zorvane"));
    const LibraryState state(folder);
    const QString store = packStoreFile(state.dataFolder);
    const QString temporaryFile = packTempFile(state.dataFolder);
    // Write permission is restored before the comparisons, because a failing QCOMPARE returns at
    // once. Done here, QTemporaryDir can still delete the folder.
    if (temporary)
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // At the root, plain concatenation would give "//Path.txt", which the store must not use.
    QCOMPARE(store, expected == QLatin1String("/") ? QStringLiteral("/Path.txt") : expected + QStringLiteral("/Path.txt"));
    QCOMPARE(temporaryFile,
             expected == QLatin1String("/") ? QStringLiteral("/tmpPath.txt") : expected + QStringLiteral("/tmpPath.txt"));
}

void TstPackStore::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<PackRecord>>("records");

    // record() from the fixture builds the bytes of one well-formed line for a name and path.
    const PackRecord a{"A", "/a"};
    const PackRecord b{"B", "/b"};
    QTest::newRow("empty") << QByteArray() << QList<PackRecord>{};
    QTest::newRow("two") << record("A", "/a") + record("B", "/b") << QList<PackRecord>{a, b};
    // A comma between quotes belongs to the field and does not separate fields.
    QTest::newRow("comma inside quotes") << record("x, y", "/a,b") << QList<PackRecord>{{"x, y", "/a,b"}};
    // Spaces inside the quotes are kept exactly; only the quotes delimit a field.
    QTest::newRow("spaces inside quotes kept") << record(" x ", "/a ") << QList<PackRecord>{{" x ", "/a "}};
    // A bare LF ends a record as well as CRLF does.
    QTest::newRow("LF line ends") << QByteArray("\"A\",\"/a\"\n\"B\",\"/b\"\n") << QList<PackRecord>{a, b};
    QTest::newRow("no final line end") << QByteArray("\"A\",\"/a\"") << QList<PackRecord>{a};
    // A trailing name without a directory is dropped, not read as a record with an empty path.
    QTest::newRow("last record without its directory") << record("A", "/a") + "\"B\"\r\n" << QList<PackRecord>{a};
    QTest::newRow("stray text") << record("A", "/a") + "stray text\r\n" << QList<PackRecord>{a};
    QTest::newRow("unterminated quote") << record("A", "/a") + "\"B\",\"/b\r\n" << QList<PackRecord>{a};
    QTest::newRow("unterminated quote at the end") << record("A", "/a") + "\"B\",\"/b" << QList<PackRecord>{a};
    QTest::newRow("unterminated name at the end") << record("A", "/a") + "\"B" << QList<PackRecord>{a};
    // NUL bytes make a line damaged. It is skipped, and the records before it remain.
    QTest::newRow("line of NULs") << record("A", "/a") + QByteArray(100, '\0') + "\r\n" << QList<PackRecord>{a};
    // One damaged record hides none after it.
    QTest::newRow("line of NULs between records")
        << record("A", "/a") + QByteArray(100, '\0') + "\r\n" + record("B", "/b") << QList<PackRecord>{a, b};
    // A NUL inside a quoted name spoils only that record: B, on the line after it, is still read.
    QTest::newRow("NUL inside a record in the middle")
        << record("A", "/a") + (QByteArray("\"X") + '\0' + "Y\",\"/x\"\r\n") + record("B", "/b") << QList<PackRecord>{a, b};
    QTest::newRow("NUL inside a directory in the middle")
        << record("A", "/a") + (QByteArray("\"X\",\"/x") + '\0' + "y\"\r\n") + record("B", "/b") << QList<PackRecord>{a, b};
    QTest::newRow("unterminated quote in the middle")
        << record("A", "/a") + "\"X\",\"/x\r\n" + record("B", "/b") << QList<PackRecord>{a, b};
    QTest::newRow("name without directory in the middle")
        << record("A", "/a") + "\"X\"\r\n" + record("B", "/b") << QList<PackRecord>{a, b};
    // Damage at the start, a name-only line, a blank line and a NUL inside a name all leave
    // exactly A and B.
    QTest::newRow("several damaged records")
        << QByteArray(2, '\0') + "\r\n" + record("A", "/a") + "\"X\"\r\n\r\n" + (QByteArray("\"Y") + '\0' + "\",\"/y\"\r\n")
               + record("B", "/b")
        << QList<PackRecord>{a, b};
    // Blank lines produce no records at all, not empty ones.
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n") << QList<PackRecord>{};
}

void TstPackStore::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<PackRecord>, records);
    FavoritesFixture fixture;
    fixture.writeStore(bytes);
    // Starts at true, so the check below proves readPackStore clears the flag rather than leaving
    // it alone.
    bool truncated = true;
    const std::optional<QList<PackRecord>> read = readPackStore(fixture.state.dataFolder, &truncated);
    QVERIFY(read.has_value());
    QCOMPARE(*read, records);
    QVERIFY(!truncated);
    // Reading leaves even a damaged store byte for byte as it was.
    QCOMPARE(fixture.storeBytes(), bytes); // reading never writes
}

void TstPackStore::readMissing()
{
    FavoritesFixture fixture;
    // A missing store reads as no value at all. An empty store reads as an empty list; see the
    // "empty" row of read.
    QVERIFY(!readPackStore(fixture.state.dataFolder).has_value());
}

void TstPackStore::readDirectory()
{
    FavoritesFixture fixture;
    // A directory named Path.txt is not a store: reading gives no value.
    QVERIFY(QDir(fixture.libraryDir.path()).mkdir(QStringLiteral("Path.txt")));
    QVERIFY(!readPackStore(fixture.state.dataFolder).has_value());
}

void TstPackStore::readPipe()
{
    // A pipe in the store's place is not waited on.
    FavoritesFixture fixture;
    // A plain blocking open of a FIFO waits for a writer, so this test would hang if the reader
    // opened it without checking.
    QCOMPARE(::mkfifo(QFile::encodeName(fixture.storeFile()).constData(), 0600), 0);
    QVERIFY(!readPackStore(fixture.state.dataFolder).has_value());
}

void TstPackStore::writeKeepsPermissions()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a"));
    // Owner read/write plus group read: a mode that differs from a typical default, so a write
    // that dropped it would be noticed.
    const QFileDevice::Permissions kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(fixture.storeFile(), kept));
    // Both a full rewrite and an append run before the check, so each must keep the mode.
    QVERIFY(writePackStore(fixture.state.dataFolder, {{"B", "/b"}}));
    QVERIFY(appendPackStore(fixture.state.dataFolder, {"C", "/c"}));
    QCOMPARE(fixture.storeBytes(), record("B", "/b") + record("C", "/c"));
    // Qt reports ReadUser/WriteUser for the current user, which repeat the owner bits here.
    // Masking them leaves only the bits that were set.
    QCOMPARE(QFile::permissions(fixture.storeFile()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), kept);
}

void TstPackStore::readTruncatesHugeStore()
{
    FavoritesFixture fixture;
    // Larger than any favorites list: read in part, and said so.
    const QByteArray line = record("name", "/" + QByteArray(1000, 'd'));
    QByteArray bytes;
    // Reserving space up front avoids reallocating tens of thousands of times while the buffer
    // grows past 70 MiB.
    bytes.reserve(80 * 1024 * 1024);
    // bytes grows by whole lines only, so bytes.size() / line.size() is exactly the number of
    // lines written.
    while (bytes.size() < 70 * 1024 * 1024)
        bytes += line;
    fixture.writeStore(bytes);
    bool truncated = false;
    const std::optional<QList<PackRecord>> read = readPackStore(fixture.state.dataFolder, &truncated);
    QVERIFY(read.has_value());
    QVERIFY(truncated);
    QVERIFY(!read->isEmpty());
    // Fewer records than lines means only part of the store was read, in line with the truncated
    // flag.
    QVERIFY(read->size() < bytes.size() / line.size());
    // The last record read is complete, so truncation falls on a record boundary rather than in
    // the middle of the long directory.
    QCOMPARE(read->last(), (PackRecord{"name", "/" + QString(1000, QLatin1Char('d'))}));
}

void TstPackStore::storable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("storable");
    // CJK text, a comma, spaces and digits are all storable.
    QTest::newRow("plain") << "家里 flash, 2" << true;
    // A double quote or a line break in a field is rejected. The read tests show that those
    // characters end a quoted field or a record.
    QTest::newRow("double quote") << "a\"b" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("carriage return") << "a\rb" << false;
    // A single quote is an ordinary character inside double-quoted fields.
    QTest::newRow("single quote") << "it's" << true;
}

void TstPackStore::storable()
{
    QFETCH(QString, text);
    QFETCH(bool, storable);
    QCOMPARE(packFieldStorable(text), storable);
}

void TstPackStore::write()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("old", "/old"));
    // The new list fully replaces the old record, including a CJK name and fields that contain
    // commas.
    QVERIFY(writePackStore(fixture.state.dataFolder, {{"家里", "/home/me"}, {"x, y", "/a,b"}}));
    QCOMPARE(fixture.storeBytes(), record("家里", "/home/me") + record("x, y", "/a,b"));
    // No file remains at the old temporary name after a successful write.
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

void TstPackStore::writeEmpty()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("old", "/old"));
    // Writing an empty list leaves an existing, zero-length store, which reads as an empty list
    // and not as a missing store.
    QVERIFY(writePackStore(fixture.state.dataFolder, {}));
    QVERIFY(QFile::exists(fixture.storeFile()));
    QCOMPARE(fixture.storeBytes(), QByteArray());
}

void TstPackStore::oldTemporaryNameIsNotUsed_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("stale tmpPath.txt") << "tmp-stale";
    QTest::newRow("directory in place of tmpPath.txt") << "tmp-dir";
    QTest::newRow("pipe in place of tmpPath.txt") << "tmp-pipe";
    QTest::newRow("link in place of tmpPath.txt") << "tmp-link";
}

void TstPackStore::oldTemporaryNameIsNotUsed()
{
    // The new content goes to a name of its own: whatever stands at the old
    // fixed name neither stops the store nor is written through.
    QFETCH(QString, obstacle);
    FavoritesFixture fixture;
    const QString precious = fixture.libraryDir.filePath(QStringLiteral("precious"));
    {
        QFile file(precious);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    fixture.writeStore(record("A", "/a"));
    makeObstacle(fixture, obstacle);
    // QVERIFY inside makeObstacle returns only from that helper. The test therefore checks the
    // failure flag itself and stops here.
    if (QTest::currentTestFailed())
        return;
    const QFileInfo before(fixture.tempFile());
    QVERIFY(writePackStore(fixture.state.dataFolder, {{"B", "/b"}}));
    QVERIFY(appendPackStore(fixture.state.dataFolder, {"C", "/c"}));
    // The write and the append both succeed despite the obstacle, and the store holds exactly
    // their two records.
    QCOMPARE(fixture.storeBytes(), record("B", "/b") + record("C", "/c"));
    const QFileInfo after(fixture.tempFile());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.size(), before.size());
    // Only the pipe row still has a FIFO at the temporary name. No other row gains one.
    QCOMPARE(isPipe(fixture.tempFile()), obstacle == QLatin1String("tmp-pipe"));
    QFile file(precious);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The link target still says "keep me", so nothing was written through the link at the
    // temporary name.
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void TstPackStore::writeInSystemCodePage()
{
    FavoritesFixture fixture;
    // The code page is switched before writing, so the store's bytes must be encoded in GBK.
    codepage::setSystemCharset("GBK");
    QVERIFY(writePackStore(fixture.state.dataFolder, {{"动画", "/动画"}}));
    // codepage::encode returns an optional and is dereferenced here. The expected bytes are the
    // GBK forms of the name and path.
    QCOMPARE(fixture.storeBytes(), record(*codepage::encode(QStringLiteral("动画")),
                                          *codepage::encode(QStringLiteral("/动画"))));
    // Reading with the same code page gives back the original Unicode strings.
    const std::optional<QList<PackRecord>> read = readPackStore(fixture.state.dataFolder);
    QVERIFY(read);
    QCOMPARE(*read, (QList<PackRecord>{{"动画", "/动画"}}));
}

void TstPackStore::writeUnencodableFails()
{
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a");
    fixture.writeStore(before);
    // ISO-8859-1 cannot encode the CJK name, so encoding fails.
    codepage::setSystemCharset("ISO-8859-1");
    // The first record could be encoded, but the whole write fails and leaves no partial store.
    QVERIFY(!writePackStore(fixture.state.dataFolder, {{"A", "/a"}, {"动画", "/x"}}));
    QVERIFY(!appendPackStore(fixture.state.dataFolder, {"动画", "/x"}));
    // Neither failed call changes the store or leaves a temporary file behind.
    QCOMPARE(fixture.storeBytes(), before);
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

void TstPackStore::writeFailure_data()
{
    QTest::addColumn<QString>("obstacle");
    // These rows are shared with appendFailure_data, which adds a pipe row of its own.
    QTest::newRow("directory in place of Path.txt") << "store-dir";
    QTest::newRow("library folder is a file") << "folder-file";
}

void TstPackStore::writeFailure()
{
    QFETCH(QString, obstacle);
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a");
    fixture.writeStore(before);
    makeObstacle(fixture, obstacle);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!writePackStore(fixture.state.dataFolder, {{"B", "/b"}}));
    // With a directory at Path.txt it stays a directory. In the other case the original bytes stay
    // untouched.
    if (obstacle == QLatin1String("store-dir"))
        QVERIFY(QFileInfo(fixture.storeFile()).isDir());
    else
        QCOMPARE(fixture.storeBytes(), before);
    // QFileInfo::exists is false for a dangling link, so isSymLink is checked as well to rule out
    // a link left at the temporary name.
    QVERIFY(!QFileInfo(fixture.tempFile()).isSymLink() && !QFileInfo::exists(fixture.tempFile()));
    // A failed write of an undamaged store creates no backup.
    QVERIFY(!QFileInfo::exists(fixture.libraryDir.filePath(QStringLiteral("Path.txt.bak"))));
}

void TstPackStore::appendCreatesStore()
{
    FavoritesFixture fixture;
    // Appending to a missing store creates it with just the new record.
    QVERIFY(appendPackStore(fixture.state.dataFolder, {"A", "/a"}));
    QCOMPARE(fixture.storeBytes(), record("A", "/a"));
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

void TstPackStore::appendKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray added = record("N", "/n");
    QTest::newRow("empty file") << QByteArray() << added;
    QTest::newRow("records") << record("A", "/a") << record("A", "/a") + added;
    // Spacing outside the quotes survives, because a plain append only adds bytes at the end.
    QTest::newRow("other spacing") << QByteArray(" \"A\" ,\"/a\"\r\n") << QByteArray(" \"A\" ,\"/a\"\r\n") + added;
    // A missing final line end is added first, so the new record starts on its own line.
    QTest::newRow("no final line end") << QByteArray("\"A\",\"/a\"") << QByteArray("\"A\",\"/a\"\r\n") + added;
    // A file that uses LF keeps its LF line. The added record still uses record()'s format.
    QTest::newRow("LF line end") << QByteArray("\"A\",\"/a\"\n") << QByteArray("\"A\",\"/a\"\n") + added;
    // A malformed tail would swallow the new record: the complete records
    // stay, the tail goes.
    QTest::newRow("unterminated quote") << record("A", "/a") + "\"B\",\"/b" << record("A", "/a") + added;
    QTest::newRow("record without directory") << record("A", "/a") + "\"B\"\r\n" << record("A", "/a") + added;
    // The NUL line between A and B is dropped as well. This is also a rewrite, so it needs a
    // backup.
    QTest::newRow("line of NULs") << record("A", "/a") + QByteArray(8, '\0') + "\r\n" + record("B", "/b")
                                  << record("A", "/a") + record("B", "/b") + added;
}

void TstPackStore::appendKeepsBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    FavoritesFixture fixture;
    fixture.writeStore(before);
    bool keptBackup = false;
    QVERIFY(appendPackStore(fixture.state.dataFolder, {"N", "/n"}, &keptBackup));
    QCOMPARE(fixture.storeBytes(), after);
    // A store that is not carried over byte for byte is kept whole beside.
    const bool rewritten = !after.startsWith(before);
    QCOMPARE(keptBackup, rewritten);
    QFile backup(packBackupFile(fixture.state.dataFolder));
    QCOMPARE(backup.exists(), rewritten);
    if (rewritten) {
        QVERIFY(backup.open(QIODevice::ReadOnly));
        // The backup holds the store exactly as it was before the append.
        QCOMPARE(backup.readAll(), before);
    }
}

void TstPackStore::appendFailure_data()
{
    // Reuses the write failure rows and adds a FIFO at Path.txt, which append must not block on or
    // replace.
    writeFailure_data();
    QTest::newRow("pipe in place of Path.txt") << "store-pipe";
}

void TstPackStore::appendFailure()
{
    QFETCH(QString, obstacle);
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a");
    fixture.writeStore(before);
    makeObstacle(fixture, obstacle);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!appendPackStore(fixture.state.dataFolder, {"B", "/b"}));
    if (obstacle == QLatin1String("store-dir"))
        QVERIFY(QFileInfo(fixture.storeFile()).isDir());
    else if (obstacle == QLatin1String("store-pipe"))
        QVERIFY(isPipe(fixture.storeFile()));
    else
        QCOMPARE(fixture.storeBytes(), before);
}

void TstPackStore::damagedStoreKeptBeforeRewrite_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<PackRecord>>("after");
    const PackRecord a{"A", "/a"};
    const PackRecord b{"B", "/b"};
    const PackRecord n{"N", "/n"};
    // "append" adds N; "update" replaces the second record read, which is B, with N; "write"
    // replaces the whole list with B alone.
    QTest::newRow("add") << "append" << QList<PackRecord>{a, b, n};
    QTest::newRow("modify") << "update" << QList<PackRecord>{a, n};
    QTest::newRow("delete") << "write" << QList<PackRecord>{b};
}

void TstPackStore::damagedStoreKeptBeforeRewrite()
{
    // A NUL inside a record in the middle: the records after it are read,
    // and the rewrite keeps the original whole as Path.txt.bak.
    QFETCH(QString, change);
    QFETCH(QList<PackRecord>, after);
    FavoritesFixture fixture;
    // The NUL sits inside the quoted name X, so the X line is damaged while A and B remain
    // readable.
    const QByteArray damaged = record("A", "/a") + (QByteArray("\"X") + '\0' + "Y\",\"/x\"\r\n") + record("B", "/b");
    fixture.writeStore(damaged);
    bool isDamaged = false;
    // The third argument reports damage. The second, the truncation flag, is not needed and is
    // passed as nullptr. X is skipped, leaving two records.
    QCOMPARE(readPackStore(fixture.state.dataFolder, nullptr, &isDamaged)->size(), 2);
    QVERIFY(isDamaged);

    bool keptBackup = false;
    if (change == QLatin1String("append")) {
        QVERIFY(appendPackStore(fixture.state.dataFolder, {"N", "/n"}, &keptBackup));
    } else if (change == QLatin1String("update")) {
        QVERIFY(updatePackStore(fixture.state.dataFolder,
            [](QList<PackRecord>& records) {
                // Index 1 is B, because the damaged X line was skipped. Returning true commits the
                // change.
                records[1] = PackRecord{"N", "/n"};
                return true;
            },
            &keptBackup));
    } else {
        QVERIFY(writePackStore(fixture.state.dataFolder, {{"B", "/b"}}, &keptBackup));
    }
    // All three kinds of change rewrite a damaged store, so each keeps a backup.
    QVERIFY(keptBackup);
    // After the rewrite the store is whole: the X line is gone and no damage is reported.
    QCOMPARE(*readPackStore(fixture.state.dataFolder, nullptr, &isDamaged), after);
    QVERIFY(!isDamaged);
    QFile backup(packBackupFile(fixture.state.dataFolder));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    QCOMPARE(backup.readAll(), damaged);
    // The message shown to the user names the backup file's path.
    QVERIFY(packBackupMessage(fixture.state.dataFolder).contains(packBackupFile(fixture.state.dataFolder)));

    // The store is whole now: the next change keeps no second copy.
    QVERIFY(backup.remove());
    keptBackup = false;
    QVERIFY(appendPackStore(fixture.state.dataFolder, {"M", "/m"}, &keptBackup));
    QVERIFY(!keptBackup);
    QVERIFY(!QFile::exists(packBackupFile(fixture.state.dataFolder)));
}

// A Path.txt written in GBK, read where the code page is UTF-8: its Chinese
// names do not decode, so their record is damaged (not read as U+FFFD
// stand-ins), and no rewrite replaces the store without keeping it whole as
// Path.txt.bak. Read in GBK, the same file is whole.
void TstPackStore::storeInAnotherCharsetKeptBeforeRewrite_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<PackRecord>>("after");
    const PackRecord a{"A", "/a"};
    const PackRecord b{"B", "/b"};
    const PackRecord n{"N", "/n"};
    QTest::newRow("add") << "append" << QList<PackRecord>{a, b, n};
    QTest::newRow("modify") << "update" << QList<PackRecord>{a, n};
    QTest::newRow("delete") << "write" << QList<PackRecord>{b};
}

void TstPackStore::storeInAnotherCharsetKeptBeforeRewrite()
{
    QFETCH(QString, change);
    QFETCH(QList<PackRecord>, after);
    FavoritesFixture fixture;
    // "游戏","/home/u/动画" in GBK, as iconv writes it.
    const QByteArray gbkRecord = QByteArray("\"\xD3\xCE\xCF\xB7\",\"/home/u/\xB6\xAF\xBB\xAD\"\r\n");
    const QByteArray gbkStore = record("A", "/a") + gbkRecord + record("B", "/b");
    fixture.writeStore(gbkStore);

    // Read with GBK, the middle record decodes, giving three records and no damage.
    codepage::setSystemCharset("GBK");
    bool isDamaged = true;
    QCOMPARE(*readPackStore(fixture.state.dataFolder, nullptr, &isDamaged),
             (QList<PackRecord>{{"A", "/a"}, {u"游戏"_s, u"/home/u/动画"_s}, {"B", "/b"}}));
    QVERIFY(!isDamaged);

    // Read with UTF-8, the same bytes fail to decode, so the middle record is skipped and the
    // store counts as damaged.
    codepage::setSystemCharset("UTF-8");
    QCOMPARE(*readPackStore(fixture.state.dataFolder, nullptr, &isDamaged),
             (QList<PackRecord>{{"A", "/a"}, {"B", "/b"}}));
    QVERIFY(isDamaged);

    bool keptBackup = false;
    if (change == QLatin1String("append")) {
        QVERIFY(appendPackStore(fixture.state.dataFolder, {"N", "/n"}, &keptBackup));
    } else if (change == QLatin1String("update")) {
        QVERIFY(updatePackStore(fixture.state.dataFolder,
            [](QList<PackRecord>& records) {
                records[1] = PackRecord{"N", "/n"};
                return true;
            },
            &keptBackup));
    } else {
        QVERIFY(writePackStore(fixture.state.dataFolder, {{"B", "/b"}}, &keptBackup));
    }
    // The backup is kept for each kind of change, because the rewrite drops the undecodable
    // record.
    QVERIFY(keptBackup);
    QCOMPARE(*readPackStore(fixture.state.dataFolder, nullptr, &isDamaged), after);
    QVERIFY(!isDamaged);
    QFile backup(packBackupFile(fixture.state.dataFolder));
    QVERIFY(backup.open(QIODevice::ReadOnly));
    // The backup holds the GBK bytes as they were, so the record that could not be read is not
    // lost.
    QCOMPARE(backup.readAll(), gbkStore);

    // A U+FFFD the store really holds is a character like any other.
    const QByteArray replacementHeld = record(u"a\uFFFDb"_s.toUtf8(), "/x");
    // The bytes are written straight to the file, not through the pack functions, so no backup or
    // rewrite is involved.
    fixture.writeStore(replacementHeld);
    QCOMPARE(*readPackStore(fixture.state.dataFolder, nullptr, &isDamaged), (QList<PackRecord>{{u"a\uFFFDb"_s, "/x"}}));
    QVERIFY(!isDamaged);
}

void TstPackStore::noRewriteWithoutBackup()
{
    FavoritesFixture fixture;
    // Four NULs on a line of their own make the store damaged, so any rewrite of it needs a backup
    // first.
    const QByteArray damaged = record("A", "/a") + QByteArray(4, '\0') + "\r\n" + record("B", "/b");
    fixture.writeStore(damaged);
    // A directory at Path.txt.bak stops the backup from being created.
    QVERIFY(QDir(fixture.libraryDir.path()).mkdir(QStringLiteral("Path.txt.bak")));
    bool keptBackup = false;
    QVERIFY(!appendPackStore(fixture.state.dataFolder, {"N", "/n"}, &keptBackup));
    QVERIFY(!writePackStore(fixture.state.dataFolder, {{"N", "/n"}}, &keptBackup));
    // Without a backup both changes are refused, keptBackup stays false, and the damaged store
    // keeps its bytes.
    QVERIFY(!keptBackup);
    QCOMPARE(fixture.storeBytes(), damaged);
}

void TstPackStore::linkedStoreWrittenThrough()
{
    FavoritesFixture fixture;
    QTemporaryDir elsewhere;
    // The real file lies in a separate temporary folder, outside the library folder.
    const QString real = elsewhere.filePath(QStringLiteral("favorites.txt"));
    {
        QFile file(real);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(record("A", "/a"));
    }
    // Path.txt is a symlink to the real file.
    QVERIFY(QFile::link(real, fixture.storeFile()));
    QVERIFY(appendPackStore(fixture.state.dataFolder, {"B", "/b"}));
    // The append writes to the link's target and leaves Path.txt a link, not a regular file.
    QVERIFY(QFileInfo(fixture.storeFile()).isSymLink());
    QCOMPARE(fixture.storeBytes(), record("A", "/a") + record("B", "/b"));
    // The hidden filter is included, so no temporary, lock or backup file, hidden or not, appears
    // beside the target.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"favorites.txt"});
}

namespace {
// The child side of concurrentAddsLoseNone: adds count favorites named
// tag1, tag2 ... to the store in folder, one after another.
int addFavorites(const QString& folder, const QString& tag, int count)
{
    // The child is a separate process that never runs initTestCase, so it sets its own code page.
    codepage::setSystemCharset("UTF-8");
    for (int i = 1; i <= count; ++i) {
        // Each record's name is tag plus i and its path is "/" plus tag. The first failed append
        // ends the child with exit code 1.
        if (!appendPackStore(folder, {tag + QString::number(i), QStringLiteral("/") + tag}))
            return 1;
    }
    return 0;
}
} // namespace

void TstPackStore::concurrentAddsLoseNone()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("first", "/first"));
    // Three children each add 150 records at the same time, which the store's lock must serialise.
    constexpr int count = 150;
    QList<QProcess*> children;
    for (const char* tag : {"p", "q", "r"}) {
        auto* child = new QProcess(this);
        // The test binary relaunches itself with --add-favorites, the library folder, a tag and
        // the count. main routes this to addFavorites.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--add-favorites"), fixture.libraryDir.path(), QString::fromLatin1(tag),
                      QString::number(count)});
        children << child;
    }
    for (QProcess* child : children) {
        // Each child gets 30 seconds. A child that does not finish or that reports a failed append
        // fails the test.
        QVERIFY(child->waitForFinished(30000));
        QCOMPARE(child->exitCode(), 0);
        delete child;
    }
    const std::optional<QList<PackRecord>> read = readPackStore(fixture.state.dataFolder);
    QVERIFY(read);
    // 1 + 3 × 150 = 451 records: the first record plus every child's additions.
    QCOMPARE(read->size(), 1 + 3 * count);
    QSet<QString> names;
    for (const PackRecord& r : *read)
        names.insert(r.name);
    // 451 distinct names means no record was lost, duplicated or merged.
    QCOMPARE(names.size(), 1 + 3 * count);
    for (const char* tag : {"p", "q", "r"})
        for (int i = 1; i <= count; ++i)
            QVERIFY(names.contains(QString::fromLatin1(tag) + QString::number(i)));
    // Only Path.txt remains in the library folder afterwards, with no temporary, lock or backup
    // file, hidden ones included.
    QCOMPARE(QDir(fixture.libraryDir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Path.txt"});
}

int main(int argc, char** argv)
{
    // Exactly four arguments after the program name, starting with --add-favorites, select child
    // mode. The folder and tag use the local 8-bit encoding, and the count comes from atoi.
    if (argc == 5 && qstrcmp(argv[1], "--add-favorites") == 0) {
        // Child mode needs no GUI, so a QCoreApplication is enough.
        QCoreApplication app(argc, argv);
        return addFavorites(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]));
    }
    // The normal test run builds a QApplication before QTest runs the test object's slots.
    QApplication app(argc, argv);
    TstPackStore test;
    // Records the source path, so QFINDTESTDATA can locate files next to this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_packstore.moc"
