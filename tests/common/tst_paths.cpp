#include "zorvane/common/paths.h"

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

    void programFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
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
};

QTEST_GUILESS_MAIN(TstPaths)
#include "tst_paths.moc"
