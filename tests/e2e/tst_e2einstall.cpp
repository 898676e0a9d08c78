// Install and uninstall: the build's install rules into a fresh prefix, the
// library registered and the menu entry written from there, then
// zorvane-uninstall takes all of it away again.
#include "support/testmain.h"
#include "support/e2esupport.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <utility>

using namespace zv::e2e;

namespace {

const QString classKey = QStringLiteral("Software\\Classes\\ZorvaneDll.Zorvane\\CLSID");

// The value a key's default has in the hive; std::nullopt when it is not there.
std::optional<QString> hiveValue(const QString& key)
{
    QString output;
    if (runToEnd(binDir() + QStringLiteral("/zorvane-hive"), {QStringLiteral("get"), key}, &output) != 0)
        return std::nullopt;
    return output.trimmed();
}

} // namespace

class TstE2eInstall : public QObject {
    Q_OBJECT
private slots:
    void installRegisterUninstall()
    {
        QTemporaryDir tmp;
        QVERIFY(tmp.isValid());
        useHiveIn(tmp.filePath(QStringLiteral("config")));
        const QString prefix = tmp.filePath(QStringLiteral("prefix"));
        QString output;
        QCOMPARE(runToEnd(QStringLiteral(ZV_CMAKE_COMMAND),
                          {QStringLiteral("-DCMAKE_INSTALL_PREFIX=") + prefix, QStringLiteral("-P"),
                           QStringLiteral(ZV_BUILD_DIR) + QStringLiteral("/cmake_install.cmake")},
                          &output, 120000),
                 0);

        // The install folder is LIBDIR/zorvane; LIBDIR depends on the system.
        QDirIterator found(prefix, {QStringLiteral("libzorvanedll.so")}, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY2(found.hasNext(), qPrintable(output));
        const QString app = QFileInfo(found.next()).absolutePath();
        QCOMPARE(QFileInfo(app).fileName(), QStringLiteral("zorvane"));
        for (const char* name : {"iexplore", "libzorvanedll.so", "trevic", "zorvane", "zorvane.htm", "regsvr",
                                 "zorvane-hive", "zorvane-aria2", "zorvane-uninstall", "ruffle/ruffle.js"})
            QVERIFY2(QFileInfo::exists(app + QLatin1Char('/') + QLatin1String(name)), name);
        // The desktop entries start the programs of this install, not of the
        // prefix the build was configured with.
        for (const auto& [entry, program] : {std::pair{"zorvane.desktop", "zorvane"},
                                             std::pair{"zorvane-browser.desktop", "iexplore"}}) {
            QFile desktop(prefix + QStringLiteral("/share/applications/") + QLatin1String(entry));
            QVERIFY2(desktop.open(QIODevice::ReadOnly), entry);
            const QString text = QString::fromUtf8(desktop.readAll());
            QVERIFY2(text.contains(QStringLiteral("\nExec=") + app + QLatin1Char('/') + QLatin1String(program)),
                     qPrintable(text));
        }

        // Registered from the install, and the setup program's menu entry.
        QString error;
        QVERIFY2(registerAndSetUp(app, &error), qPrintable(error));
        const std::optional<QString> clsid = hiveValue(classKey);
        QVERIFY(clsid.has_value() && clsid->startsWith(QLatin1Char('{')));
        const QString serverKey = QStringLiteral("Software\\Classes\\CLSID\\%1\\InprocServer32").arg(*clsid);
        QCOMPARE(hiveValue(serverKey).value_or(QString()), app + QStringLiteral("/libzorvanedll.so"));
        QCOMPARE(hiveValue(menuKey).value_or(QString()), app + QStringLiteral("/zorvane.htm"));

        QCOMPARE(runToEnd(app + QStringLiteral("/zorvane-uninstall"), {}, &output), 0);
        QVERIFY2(!hiveValue(classKey).has_value(), qPrintable(output));
        QVERIFY2(!hiveValue(serverKey).has_value(), qPrintable(output));
        QVERIFY2(!hiveValue(menuKey).has_value(), qPrintable(output));
        QVERIFY2(!QFileInfo::exists(app), qPrintable(output));
        QVERIFY(!QFileInfo::exists(prefix + QStringLiteral("/share/applications/zorvane.desktop")));
        // The rest of the hive stays: the uninstall removes only its keys.
        QVERIFY(QFileInfo::exists(tmp.filePath(QStringLiteral("config/zorvane/HKEY_CURRENT_USER.reg"))));
    }
};

ZV_TEST_MAIN_PRIVATE_BUS(TstE2eInstall)
#include "tst_e2einstall.moc"
