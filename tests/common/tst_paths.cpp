/*
 * Tests the path helpers: joining a folder and a file name, adding a trailing slash, reducing a
 * program file name to its bare lower-case name, and choosing where data files live. The
 * data-folder tests build folders under a QTemporaryDir and point HOME and XDG_DATA_HOME at them
 * through the environment, so the results do not depend on the machine that runs the tests.
 */
#include "zorvane/common/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

class TstPaths : public QObject {
    Q_OBJECT

private slots:
    void folderFile_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << QStringLiteral("/opt/tools/z") << QStringLiteral("zorvane.htm") << QStringLiteral("/opt/tools/z/zorvane.htm");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("zorvane.htm") << QStringLiteral("/zorvane.htm");
        // The folder's own trailing slash is not doubled, and the root row shows the same for "/".
        QTest::newRow("trailing slash") << QStringLiteral("/opt/z/") << QStringLiteral("Path.txt") << QStringLiteral("/opt/z/Path.txt");
        QTest::newRow("chinese") << QStringLiteral("/home/用户") << QStringLiteral("tmptool.txt") << QStringLiteral("/home/用户/tmptool.txt");
    }

    void folderFile()
    {
        QFETCH(QString, folder);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(zv::folderFile(folder, name), expected);
    }

    void withTrailingSlash_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("folder") << QStringLiteral("/srv/flash") << QStringLiteral("/srv/flash/");
        QTest::newRow("has one") << QStringLiteral("/srv/flash/") << QStringLiteral("/srv/flash/");
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("/");
        QTest::newRow("chinese") << QStringLiteral("/home/动画") << QStringLiteral("/home/动画/");
        // Empty input is not passed through unchanged: it becomes a lone slash.
        QTest::newRow("empty") << QString() << QStringLiteral("/");
    }

    void withTrailingSlash()
    {
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(zv::withTrailingSlash(folder), expected);
    }

    void programFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        // Only a final .exe, in any letter case, is cut, and the rest is lowered: IEXPLORE.EXE
        // gives iexplore, while a.exe.txt keeps its whole name.
        QTest::newRow("bridge") << QStringLiteral("trevic.exe") << QStringLiteral("trevic");
        QTest::newRow("setup") << QStringLiteral("Zorvane.exe") << QStringLiteral("zorvane");
        QTest::newRow("browser") << QStringLiteral("IEXPLORE.EXE") << QStringLiteral("iexplore");
        QTest::newRow("no extension") << QStringLiteral("Trevic") << QStringLiteral("trevic");
        QTest::newRow("exe inside") << QStringLiteral("a.exe.txt") << QStringLiteral("a.exe.txt");
    }

    void programFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(zv::programFileName(name), expected);
    }

    // The program folder decides: writable keeps the files beside the
    // programs, read-only sends them to the user's data folder.
    void dataFolder_data()
    {
        QTest::addColumn<QFile::Permissions>("programFolderMode");
        QTest::addColumn<bool>("beside");
        // Both rows leave the program folder readable and searchable by everyone and differ only
        // in the owner's write bit.
        const QFile::Permissions readable = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                            | QFile::ReadOther | QFile::ExeOther;
        QTest::newRow("per-user install, writable") << (readable | QFile::WriteOwner) << true;
        QTest::newRow("system-wide install, read-only") << readable << false;
    }

    void dataFolder()
    {
        QFETCH(QFile::Permissions, programFolderMode);
        QFETCH(bool, beside);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString program = root.filePath(QStringLiteral("usr/lib/zorvane"));
        const QString data = root.filePath(QStringLiteral("home/.local/share"));
        QVERIFY(QDir().mkpath(program));
        QVERIFY(QFile::setPermissions(program, programFolderMode));
        // XDG_DATA_HOME is set before dataFolder runs, so the read-only case creates its folder
        // inside the temporary tree.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));

        const QString chosen = zv::dataFolder(program);
        // Done before the checks, since a failing QCOMPARE returns from the slot at once.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); // for the clean-up
        if (beside) {
            QCOMPARE(chosen, program);
            // Keeping the files beside the programs must not create the user's data folder as a
            // side effect.
            QVERIFY(!QFileInfo::exists(data));
        } else {
            QCOMPARE(chosen, data + QStringLiteral("/zorvane"));
            QVERIFY2(QFileInfo(chosen).isDir(), "the data folder is created");
            QVERIFY(zv::folderWritable(chosen));
        }
        QCOMPARE(zv::dataFolder(program), program); // writable again: beside again
    }

    void userDataFolder_data()
    {
        QTest::addColumn<QByteArray>("xdgDataHome");
        QTest::addColumn<QString>("expected"); // relative to the test's HOME
        // An @ in a row stands for the temporary HOME and is replaced before the variable is set,
        // so these rows point inside it.
        QTest::newRow("XDG_DATA_HOME") << QByteArray("@/data") << QStringLiteral("data/zorvane");
        QTest::newRow("unset") << QByteArray() << QStringLiteral(".local/share/zorvane");
        // A relative XDG_DATA_HOME is treated like an unset one, falling back to .local/share
        // under HOME.
        QTest::newRow("relative: ignored") << QByteArray("data") << QStringLiteral(".local/share/zorvane");
        QTest::newRow("trailing slash") << QByteArray("@/data/") << QStringLiteral("data/zorvane");
    }

    void userDataFolder()
    {
        QFETCH(QByteArray, xdgDataHome);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        if (xdgDataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", xdgDataHome.replace('@', QFile::encodeName(home.path())));
        const QString folder = zv::userDataFolder();
        // HOME is put back before the comparison, since a failed QCOMPARE leaves the slot at once.
        qputenv("HOME", oldHome);
        QCOMPARE(folder, home.filePath(expected));
    }

    void folderWritable_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("writable");
        QTest::newRow("folder") << QStringLiteral("folder") << true;
        QTest::newRow("missing") << QStringLiteral("missing") << false;
        QTest::newRow("a file, not a folder") << QStringLiteral("file") << false;
        // A missing entry, a plain file and an empty name all count as not writable; only the
        // existing folder row gives true.
        QTest::newRow("empty name") << QString() << false;
    }

    void folderWritable()
    {
        QFETCH(QString, entry);
        QFETCH(bool, writable);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("folder")));
        QFile file(root.filePath(QStringLiteral("file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // An empty row name is passed as a null QString, because root.filePath of an empty name
        // would give the root itself, a writable folder.
        QCOMPARE(zv::folderWritable(entry.isEmpty() ? QString() : root.filePath(entry)), writable);
    }
};

QTEST_GUILESS_MAIN(TstPaths)
#include "tst_paths.moc"
