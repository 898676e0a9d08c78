// A user's first start of a program of the installation: the class and the
// menu entry are written when the hive lacks them, and never replaced. Once
// through the unit, once through each program that does it (the browser, the
// setup program, the native host), each with a hive of its own.
#include "support/e2esupport.h"
#include "support/testmain.h"
#include "platform/objectmodel/userentry.h"
#include "platform/registry/registryhive.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace zv;

namespace {

// The ProgID's CLSID key; its default value names the class whose InprocServer32 key
// registeredLibrary reads next.
const QString kProgIdClsid = QStringLiteral("Software\\Classes\\ZorvaneDll.Zorvane\\CLSID");

QString binDir()
{
    // Canonical form, because the expected paths below are compared as exact strings with what
    // prepareUserEntry writes, and the missing-library test shows that the written folder is
    // canonical.
    return QFileInfo(zv::e2e::binDir()).canonicalFilePath();
}

// The library the hive's registration of ZorvaneDll.Zorvane names, if any.
std::optional<QString> registeredLibrary(const Registry& hive)
{
    // With no CLSID under the ProgID, the class counts as unregistered, and no InprocServer32 key
    // is read for an empty id.
    const std::optional<QString> clsid = hive.readString(kProgIdClsid, QString());
    if (!clsid)
        return std::nullopt;
    return hive.readString(QStringLiteral("Software\\Classes\\CLSID\\%1\\InprocServer32").arg(*clsid), QString());
}

std::optional<QString> menuEntry(const Registry& hive)
{
    return hive.readString(menuEntryKeyPath(), QString());
}

// These paths only need to differ from the ones under binDir(), so that a value that was kept can
// be told apart from one that was overwritten.
const QString otherLibrary = QStringLiteral("/home/someone/.local/lib/zorvane/libzorvanedll.so");
const QString otherPage = QStringLiteral("/home/someone/.local/lib/zorvane/zorvane.htm");

} // namespace

class TstUserEntry : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        // Each test gets a fresh, empty config folder, and programs started later inherit this
        // environment, so no row sees what an earlier row wrote.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
        // Without the library, prepareUserEntry reports an error, as
        // missingLibraryIsAnErrorAndTheMenuEntryStillWritten shows, and the rows below would fail
        // for the wrong reason.
        QVERIFY(QFileInfo(binDir() + QStringLiteral("/libzorvanedll.so")).isFile());
    }

    void writesWhatIsMissing_data()
    {
        // The four rows cover every mix of present and absent values, and each present value
        // belongs to another install and must survive.
        QTest::addColumn<bool>("classThere");
        QTest::addColumn<bool>("menuThere");
        QTest::newRow("first start: nothing there") << false << false;
        QTest::newRow("class of another install there") << true << false;
        QTest::newRow("menu entry of another install there") << false << true;
        QTest::newRow("both there") << true << true;
    }

    void writesWhatIsMissing()
    {
        QFETCH(bool, classThere);
        QFETCH(bool, menuThere);
        RegistryHive hive;
        const QString clsid = QStringLiteral("{00000000-1111-2222-3333-444444444444}");
        if (classThere) {
            QVERIFY(hive.setString(kProgIdClsid, QString(), clsid));
            QVERIFY(hive.setString(QStringLiteral("Software\\Classes\\CLSID\\%1\\InprocServer32").arg(clsid), QString(),
                                   otherLibrary));
        }
        if (menuThere)
            QVERIFY(hive.setString(menuEntryKeyPath(), QString(), otherPage));

        const UserEntry done = prepareUserEntry(hive, binDir());
        QVERIFY2(done.errors.isEmpty(), qPrintable(done.errors.join(QLatin1Char('\n'))));
        // The flags report only what this call wrote. For example, the row "class of another
        // install there" expects classRegistered false and menuEntryWritten true.
        QCOMPARE(done.classRegistered, !classThere);
        QCOMPARE(done.menuEntryWritten, !menuThere);
        QCOMPARE(registeredLibrary(hive), classThere ? otherLibrary : binDir() + QStringLiteral("/libzorvanedll.so"));
        QCOMPARE(menuEntry(hive), menuThere ? otherPage : binDir() + QStringLiteral("/zorvane.htm"));

        // The next start finds everything in place and changes nothing.
        const QByteArray before = hiveBytes(hive);
        // Comparing the hive file byte for byte catches any second call that alters stored data,
        // not just the two values read back.
        const UserEntry again = prepareUserEntry(hive, binDir());
        QVERIFY(!again.classRegistered && !again.menuEntryWritten && again.errors.isEmpty());
        QCOMPARE(hiveBytes(hive), before);
    }

    void missingLibraryIsAnErrorAndTheMenuEntryStillWritten()
    {
        QTemporaryDir folder;
        RegistryHive hive;
        // The empty temporary folder has no libzorvanedll.so, and it has no zorvane.htm either.
        const UserEntry done = prepareUserEntry(hive, folder.path());
        QVERIFY(!done.classRegistered);
        // Exactly one error is reported, for the library, even though zorvane.htm is also absent,
        // so the menu entry's page is written without its existence being checked.
        QCOMPARE(done.errors.size(), 1);
        QVERIFY2(done.errors.first().contains(QLatin1String("libzorvanedll.so")), qPrintable(done.errors.first()));
        QVERIFY(!registeredLibrary(hive));
        QVERIFY(done.menuEntryWritten);
        QCOMPARE(menuEntry(hive), QFileInfo(folder.path()).canonicalFilePath() + QStringLiteral("/zorvane.htm"));
    }

    void programsPrepareTheirUser_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("browser") << QStringLiteral("iexplore") << QStringList{QStringLiteral("about:blank")};
        QTest::newRow("setup program") << QStringLiteral("zorvane") << QStringList();
        QTest::newRow("native host") << QStringLiteral("zorvane-host")
                                     << QStringList{QStringLiteral("chrome-extension://hpklbgbhlfojkhlebccaliijkabddhej/")};
    }

    void programsPrepareTheirUser()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        RegistryHive hive;
        // The empty start proves that whatever appears afterwards was written by the program.
        QVERIFY(!registeredLibrary(hive) && !menuEntry(hive));

        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(binDir() + QLatin1Char('/') + program, arguments);
        QVERIFY(process.waitForStarted(10000));
        // Closing stdin lets the native host end, while the other programs keep running.
        process.closeWriteChannel(); // the host reads no message and ends
        const auto prepared = [&hive] { return registeredLibrary(hive).has_value() && menuEntry(hive).has_value(); };
        // The loop waits up to a minute until both values exist or the program has ended. The next
        // check then fails within two seconds if an ended program wrote nothing.
        QTRY_VERIFY_WITH_TIMEOUT(prepared() || process.state() == QProcess::NotRunning, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(prepared(), 2000);
        // The browser and setup program do not end on their own, so they are killed once the check
        // is done.
        process.kill();
        process.waitForFinished(10000);

        QCOMPARE(registeredLibrary(hive), binDir() + QStringLiteral("/libzorvanedll.so"));
        QCOMPARE(menuEntry(hive), binDir() + QStringLiteral("/zorvane.htm"));
    }

    void programsLeaveAnotherInstallAlone()
    {
        RegistryHive hive;
        // Only another install's menu entry is present, so the host must add the class and keep
        // the foreign entry.
        QVERIFY(hive.setString(menuEntryKeyPath(), QString(), otherPage));
        QProcess host;
        host.start(binDir() + QStringLiteral("/zorvane-host"), {});
        QVERIFY(host.waitForStarted(10000));
        host.closeWriteChannel();
        // Unlike the browser, the host is expected to exit by itself within a minute once its
        // input is closed.
        QVERIFY(host.waitForFinished(60000));
        QCOMPARE(menuEntry(hive), otherPage);
        QCOMPARE(registeredLibrary(hive), binDir() + QStringLiteral("/libzorvanedll.so"));
    }

private:
    static QByteArray hiveBytes(const RegistryHive& hive)
    {
        QFile file(hive.hivePath());
        // An unreadable or absent hive file yields an empty array, so two such reads still compare
        // equal.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<QTemporaryDir> m_config;
};

ZV_TEST_MAIN_PRIVATE_BUS(TstUserEntry)
#include "tst_userentry.moc"
