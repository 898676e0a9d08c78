/*
 * Tests gfunFileExists and gsubDeleteFile in zv alongside their copies in zv::bridge, each run on
 * the same paths in a temporary folder. The two sets agree on ordinary cases: a folder is no file,
 * deleting a missing file does nothing, and a read-only file is still deleted. They part on
 * errors: the zv versions throw RuntimeError with a message naming the path, while the bridge
 * copies return false or do nothing.
 */
#include "zorvane/common/fileroutines.h"
#include "zorvane/common/runtimeerror.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {

// QVERIFY here only leaves this helper on failure; the failure is still recorded against the
// running test.
void makeFile(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

class TstFileRoutines : public QObject {
    Q_OBJECT

private:
    // One folder for the whole object, so files from one row remain for the next; exists remakes
    // its files on every row.
    QTemporaryDir m_dir;

private slots:
    void exists_data()
    {
        QTest::addColumn<QString>("relative"); // below the temporary folder; "" is the folder itself
        QTest::addColumn<bool>("expected");
        QTest::newRow("file") << QStringLiteral("file.txt") << true;
        QTest::newRow("chinese name") << QStringLiteral("收藏夹.txt") << true;
        QTest::newRow("missing") << QStringLiteral("missing.txt") << false;
        QTest::newRow("missing folder") << QStringLiteral("nofolder/file.txt") << false;
        // A path below a plain file is no file, and gives false rather than an error.
        QTest::newRow("below a file") << QStringLiteral("file.txt/x") << false;
        // A folder is no file, so exists reports false for it.
        QTest::newRow("folder") << QStringLiteral("sub") << false;
    }

    void exists()
    {
        QFETCH(QString, relative);
        QFETCH(bool, expected);
        makeFile(m_dir.filePath(QStringLiteral("file.txt")));
        makeFile(m_dir.filePath(QStringLiteral("收藏夹.txt")));
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("sub")));
        const QString path = m_dir.filePath(relative);
        QCOMPARE(zv::gfunFileExists(path), expected);
        QCOMPARE(zv::bridge::gfunFileExists(path), expected);
    }

    void emptyPathIsNoFile()
    {
        QVERIFY(!zv::gfunFileExists(QString()));
        QVERIFY(!zv::bridge::gfunFileExists(QString()));
    }

    void deletesReadOnlyFile()
    {
        const QString path = m_dir.filePath(QStringLiteral("readonly.txt"));
        makeFile(path);
        // Read-only permissions must not stop either delete.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
        zv::gsubDeleteFile(path);
        QVERIFY(!QFile::exists(path));

        makeFile(path);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        zv::bridge::gsubDeleteFile(path);
        QVERIFY(!QFile::exists(path));
    }

    void deletingMissingFileDoesNothing()
    {
        const QString path = m_dir.filePath(QStringLiteral("never.txt"));
        zv::gsubDeleteFile(path);
        zv::bridge::gsubDeleteFile(path);
        QVERIFY(!QFile::exists(path));
        // A folder is no file: it stays.
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("keep")));
        zv::gsubDeleteFile(m_dir.filePath(QStringLiteral("keep")));
        QVERIFY(QFileInfo(m_dir.filePath(QStringLiteral("keep"))).isDir());
    }

    void errorsReachTheCaller_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("removing");
        // A NUL inside the name and an over-long name make both zv calls throw.
        QTest::newRow("nul in name") << QStringLiteral("/tmp/a") + QChar(0) + QStringLiteral("b") << false;
        QTest::newRow("name too long") << QStringLiteral("/tmp/") + QString(5000, QLatin1Char('n')) << false;
        // A file the system itself will not let go of, even for root.
        QTest::newRow("file of the kernel") << QStringLiteral("/proc/self/status") << true;
    }

    void errorsReachTheCaller()
    {
        QFETCH(QString, path);
        QFETCH(bool, removing);
        if (removing) {
            // The file must first be seen to exist, so the throw that follows comes from the
            // delete itself.
            QVERIFY(zv::gfunFileExists(path));
            QVERIFY_THROWS_EXCEPTION(RuntimeError, zv::gsubDeleteFile(path));
            // The bridge's copy swallows it.
            zv::bridge::gsubDeleteFile(path);
            QVERIFY(QFile::exists(path));
        } else {
            QVERIFY_THROWS_EXCEPTION(RuntimeError, zv::gfunFileExists(path));
            QVERIFY_THROWS_EXCEPTION(RuntimeError, zv::gsubDeleteFile(path));
            // For the same bad paths the bridge copy reports false instead of throwing.
            QVERIFY(!zv::bridge::gfunFileExists(path));
            zv::bridge::gsubDeleteFile(path);
        }
    }

    void errorMessageNamesTheFile()
    {
        try {
            zv::gsubDeleteFile(QStringLiteral("/proc/self/status"));
            QFAIL("no error");
        } catch (const RuntimeError& e) {
            // The message must name the path that could not be deleted.
            QVERIFY2(e.message().contains(QStringLiteral("/proc/self/status")), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TstFileRoutines)
#include "tst_fileroutines.moc"
