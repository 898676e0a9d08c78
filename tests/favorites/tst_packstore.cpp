// The favorites store Path.txt: its place, reading its complete records, and
// replacing or extending it through tmpPath.txt without ever leaving half a
// store.
#include "favorites/packstore.h"
#include "core/mflashdefdll.h"
#include "favoritesfixture.h"
#include "zorvane/common/codepage.h"

#include <QDir>
#include <sys/stat.h>
#include <QTest>

using namespace zv;
using namespace zv::test;

Q_DECLARE_METATYPE(QList<zv::PackRecord>)

namespace {
char* recordsText(const QList<PackRecord>& records)
{
    QStringList parts;
    for (const PackRecord& r : records)
        parts.append(QLatin1Char('[') + r.name + QLatin1String("|") + r.path + QLatin1Char(']'));
    return qstrdup(parts.join(QLatin1Char(' ')).toUtf8().constData());
}

bool isPipe(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Puts an obstacle in the store's way (callers check currentTestFailed).
void makeObstacle(FavoritesFixture& fixture, const QString& obstacle)
{
    const QDir library(fixture.libraryDir.path());
    if (obstacle == QLatin1String("tmp-dir")) {
        QVERIFY(library.mkdir(QStringLiteral("tmpPath.txt")));
    } else if (obstacle == QLatin1String("store-dir")) {
        QFile::remove(fixture.storeFile());
        QVERIFY(library.mkpath(QStringLiteral("Path.txt/inside")));
    } else if (obstacle == QLatin1String("folder-file")) {
        const QString file = library.filePath(QStringLiteral("plain-file"));
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        setLibraryFolderForTesting(file);
    } else if (obstacle == QLatin1String("tmp-pipe")) {
        QCOMPARE(::mkfifo(QFile::encodeName(fixture.tempFile()).constData(), 0600), 0);
    } else if (obstacle == QLatin1String("store-pipe")) {
        QFile::remove(fixture.storeFile());
        QCOMPARE(::mkfifo(QFile::encodeName(fixture.storeFile()).constData(), 0600), 0);
    } else if (obstacle == QLatin1String("disk-full")) {
        QVERIFY(QFileInfo::exists(QStringLiteral("/dev/full")));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), fixture.tempFile()));
    }
}
} // namespace

namespace QTest {
template <> char* toString(const QList<PackRecord>& records) { return recordsText(records); }
} // namespace QTest

class TestPackStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { codepage::setSystemCharset("UTF-8"); }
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
    void writeReplacesStaleTemporary();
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
};

void TestPackStore::fileNames_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("temporary");
    QTest::newRow("folder") << "/opt/zorvane" << "/opt/zorvane/Path.txt" << "/opt/zorvane/tmpPath.txt";
    QTest::newRow("root") << "/" << "/Path.txt" << "/tmpPath.txt";
}

void TestPackStore::fileNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, store);
    QFETCH(QString, temporary);
    setLibraryFolderForTesting(folder);
    QCOMPARE(packStoreFile(), store);
    QCOMPARE(packTempFile(), temporary);
    setLibraryFolderForTesting(QString());
}

void TestPackStore::read_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<PackRecord>>("records");

    const PackRecord a{"A", "/a"};
    const PackRecord b{"B", "/b"};
    QTest::newRow("empty") << QByteArray() << QList<PackRecord>{};
    QTest::newRow("two") << record("A", "/a") + record("B", "/b") << QList<PackRecord>{a, b};
    QTest::newRow("comma inside quotes") << record("x, y", "/a,b") << QList<PackRecord>{{"x, y", "/a,b"}};
    QTest::newRow("spaces inside quotes kept") << record(" x ", "/a ") << QList<PackRecord>{{" x ", "/a "}};
    QTest::newRow("LF line ends") << QByteArray("\"A\",\"/a\"\n\"B\",\"/b\"\n") << QList<PackRecord>{a, b};
    QTest::newRow("no final line end") << QByteArray("\"A\",\"/a\"") << QList<PackRecord>{a};
    QTest::newRow("last record without its directory") << record("A", "/a") + "\"B\"\r\n" << QList<PackRecord>{a};
    QTest::newRow("stray text") << record("A", "/a") + "stray text\r\n" << QList<PackRecord>{a};
    QTest::newRow("unterminated quote") << record("A", "/a") + "\"B\",\"/b\r\n" << QList<PackRecord>{a};
    QTest::newRow("unterminated quote at the end") << record("A", "/a") + "\"B\",\"/b" << QList<PackRecord>{a};
    QTest::newRow("unterminated name at the end") << record("A", "/a") + "\"B" << QList<PackRecord>{a};
    QTest::newRow("line of NULs") << record("A", "/a") + QByteArray(100, '\0') + "\r\n" << QList<PackRecord>{a};
    QTest::newRow("line of NULs between records")
        << record("A", "/a") + QByteArray(100, '\0') + "\r\n" + record("B", "/b") << QList<PackRecord>{a};
    QTest::newRow("blank lines") << QByteArray("\r\n\r\n") << QList<PackRecord>{};
}

void TestPackStore::read()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QList<PackRecord>, records);
    FavoritesFixture fixture;
    fixture.writeStore(bytes);
    bool truncated = true;
    const std::optional<QList<PackRecord>> read = readPackStore(&truncated);
    QVERIFY(read.has_value());
    QCOMPARE(*read, records);
    QVERIFY(!truncated);
    QCOMPARE(fixture.storeBytes(), bytes); // reading never writes
}

void TestPackStore::readMissing()
{
    FavoritesFixture fixture;
    QVERIFY(!readPackStore().has_value());
}

void TestPackStore::readDirectory()
{
    FavoritesFixture fixture;
    QVERIFY(QDir(fixture.libraryDir.path()).mkdir(QStringLiteral("Path.txt")));
    QVERIFY(!readPackStore().has_value());
}

void TestPackStore::readPipe()
{
    // A pipe in the store's place is not waited on.
    FavoritesFixture fixture;
    QCOMPARE(::mkfifo(QFile::encodeName(fixture.storeFile()).constData(), 0600), 0);
    QVERIFY(!readPackStore().has_value());
}

void TestPackStore::writeKeepsPermissions()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("A", "/a"));
    const QFileDevice::Permissions kept = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(fixture.storeFile(), kept));
    QVERIFY(writePackStore({{"B", "/b"}}));
    QVERIFY(appendPackStore({"C", "/c"}));
    QCOMPARE(fixture.storeBytes(), record("B", "/b") + record("C", "/c"));
    QCOMPARE(QFile::permissions(fixture.storeFile()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), kept);
}

void TestPackStore::readTruncatesHugeStore()
{
    FavoritesFixture fixture;
    // Larger than any favorites list: read in part, and said so.
    const QByteArray line = record("name", "/" + QByteArray(1000, 'd'));
    QByteArray bytes;
    bytes.reserve(80 * 1024 * 1024);
    while (bytes.size() < 70 * 1024 * 1024)
        bytes += line;
    fixture.writeStore(bytes);
    bool truncated = false;
    const std::optional<QList<PackRecord>> read = readPackStore(&truncated);
    QVERIFY(read.has_value());
    QVERIFY(truncated);
    QVERIFY(!read->isEmpty());
    QVERIFY(read->size() < bytes.size() / line.size());
    QCOMPARE(read->last(), (PackRecord{"name", "/" + QString(1000, QLatin1Char('d'))}));
}

void TestPackStore::storable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("storable");
    QTest::newRow("plain") << "家里 flash, 2" << true;
    QTest::newRow("double quote") << "a\"b" << false;
    QTest::newRow("line feed") << "a\nb" << false;
    QTest::newRow("carriage return") << "a\rb" << false;
    QTest::newRow("single quote") << "it's" << true;
}

void TestPackStore::storable()
{
    QFETCH(QString, text);
    QFETCH(bool, storable);
    QCOMPARE(packFieldStorable(text), storable);
}

void TestPackStore::write()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("old", "/old"));
    QVERIFY(writePackStore({{"家里", "/home/me"}, {"x, y", "/a,b"}}));
    QCOMPARE(fixture.storeBytes(), record("家里", "/home/me") + record("x, y", "/a,b"));
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

void TestPackStore::writeEmpty()
{
    FavoritesFixture fixture;
    fixture.writeStore(record("old", "/old"));
    QVERIFY(writePackStore({}));
    QVERIFY(QFile::exists(fixture.storeFile()));
    QCOMPARE(fixture.storeBytes(), QByteArray());
}

void TestPackStore::writeReplacesStaleTemporary()
{
    FavoritesFixture fixture;
    QFile stale(fixture.tempFile());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(5000, 'z'));
    stale.close();
    QVERIFY(writePackStore({{"A", "/a"}}));
    QCOMPARE(fixture.storeBytes(), record("A", "/a"));
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

void TestPackStore::writeInSystemCodePage()
{
    FavoritesFixture fixture;
    codepage::setSystemCharset("GBK");
    QVERIFY(writePackStore({{"动画", "/动画"}}));
    QCOMPARE(fixture.storeBytes(), record(*codepage::encode(QStringLiteral("动画")),
                                          *codepage::encode(QStringLiteral("/动画"))));
    const std::optional<QList<PackRecord>> read = readPackStore();
    QVERIFY(read);
    QCOMPARE(*read, (QList<PackRecord>{{"动画", "/动画"}}));
}

void TestPackStore::writeUnencodableFails()
{
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a");
    fixture.writeStore(before);
    codepage::setSystemCharset("ISO-8859-1");
    QVERIFY(!writePackStore({{"A", "/a"}, {"动画", "/x"}}));
    QVERIFY(!appendPackStore({"动画", "/x"}));
    QCOMPARE(fixture.storeBytes(), before);
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

void TestPackStore::writeFailure_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("directory in place of tmpPath.txt") << "tmp-dir";
    QTest::newRow("directory in place of Path.txt") << "store-dir";
    QTest::newRow("library folder is a file") << "folder-file";
    QTest::newRow("disk full") << "disk-full";
    QTest::newRow("pipe in place of tmpPath.txt") << "tmp-pipe";
}

void TestPackStore::writeFailure()
{
    QFETCH(QString, obstacle);
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a");
    fixture.writeStore(before);
    makeObstacle(fixture, obstacle);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!writePackStore({{"B", "/b"}}));
    if (obstacle == QLatin1String("store-dir"))
        QVERIFY(QFileInfo(fixture.storeFile()).isDir());
    else
        QCOMPARE(fixture.storeBytes(), before);
    if (obstacle == QLatin1String("tmp-dir"))
        QVERIFY(QFileInfo(fixture.tempFile()).isDir());
    else if (obstacle == QLatin1String("tmp-pipe"))
        QVERIFY(isPipe(fixture.tempFile()));
    else
        QVERIFY(!QFileInfo(fixture.tempFile()).isSymLink() && !QFileInfo::exists(fixture.tempFile()));
    QVERIFY(QFileInfo::exists(QStringLiteral("/dev/full")) || obstacle != QLatin1String("disk-full"));
}

void TestPackStore::appendCreatesStore()
{
    FavoritesFixture fixture;
    QVERIFY(appendPackStore({"A", "/a"}));
    QCOMPARE(fixture.storeBytes(), record("A", "/a"));
    QVERIFY(!QFile::exists(fixture.tempFile()));
}

void TestPackStore::appendKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    const QByteArray added = record("N", "/n");
    QTest::newRow("empty file") << QByteArray() << added;
    QTest::newRow("records") << record("A", "/a") << record("A", "/a") + added;
    QTest::newRow("other spacing") << QByteArray(" \"A\" ,\"/a\"\r\n") << QByteArray(" \"A\" ,\"/a\"\r\n") + added;
    QTest::newRow("no final line end") << QByteArray("\"A\",\"/a\"") << QByteArray("\"A\",\"/a\"\r\n") + added;
    QTest::newRow("LF line end") << QByteArray("\"A\",\"/a\"\n") << QByteArray("\"A\",\"/a\"\n") + added;
    // A malformed tail would swallow the new record: the complete records
    // stay, the tail goes.
    QTest::newRow("unterminated quote") << record("A", "/a") + "\"B\",\"/b" << record("A", "/a") + added;
    QTest::newRow("record without directory") << record("A", "/a") + "\"B\"\r\n" << record("A", "/a") + added;
    QTest::newRow("line of NULs") << record("A", "/a") + QByteArray(8, '\0') + "\r\n" + record("B", "/b")
                                  << record("A", "/a") + added;
}

void TestPackStore::appendKeepsBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    FavoritesFixture fixture;
    fixture.writeStore(before);
    QVERIFY(appendPackStore({"N", "/n"}));
    QCOMPARE(fixture.storeBytes(), after);
}

void TestPackStore::appendFailure_data()
{
    writeFailure_data();
    QTest::newRow("pipe in place of Path.txt") << "store-pipe";
}

void TestPackStore::appendFailure()
{
    QFETCH(QString, obstacle);
    FavoritesFixture fixture;
    const QByteArray before = record("A", "/a");
    fixture.writeStore(before);
    makeObstacle(fixture, obstacle);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!appendPackStore({"B", "/b"}));
    if (obstacle == QLatin1String("store-dir"))
        QVERIFY(QFileInfo(fixture.storeFile()).isDir());
    else if (obstacle == QLatin1String("store-pipe"))
        QVERIFY(isPipe(fixture.storeFile()));
    else
        QCOMPARE(fixture.storeBytes(), before);
    QVERIFY(QFileInfo::exists(QStringLiteral("/dev/full")) || obstacle != QLatin1String("disk-full"));
}

QTEST_MAIN(TestPackStore)
#include "tst_packstore.moc"
