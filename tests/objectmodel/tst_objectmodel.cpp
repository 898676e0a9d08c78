/*
 * Tests the automation object layer against the real library and a small test server library.
 * Registration writes and removes class keys in a registry hive file, the library reports whether
 * it can unload, a registration tool is run as a child process with its exit code and output
 * checked, and createObject and invoke are checked for results and failure messages. init points
 * XDG_CONFIG_HOME at a fresh temporary directory, so RegistryHive's default path and the child
 * process both use a hive that starts empty in each test. Libraries are opened with dlopen and
 * their entry points looked up by name. errorOf turns a thrown RuntimeError into its message for
 * comparison.
 */
#include "platform/objectmodel/automationclient.h"
#include "platform/objectmodel/serverregistration.h"
#include "platform/registry/registryhive.h"
#include "zorvane/platform/automation.h"
#include "zorvane/common/runtimeerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <dlfcn.h>

using namespace zv;

namespace {

// The published identity of the library's class: it must never change.
const QString kProgId = QStringLiteral("ZorvaneDll.Zorvane");
const QString kClsid = QStringLiteral("{162C61E8-323E-4BE1-B85D-F3FD8AFF995A}");

// Class ids served by the test server library: the echo object, and a factory whose createInstance
// throws.
const QString kEchoClsid = QStringLiteral("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F11}");
const QString kBrokenClsid = QStringLiteral("{6F1C2B8E-5D3A-4E7B-9C10-2A4B6D8E0F13}");

QString libraryPath(const char* built)
{
    // Turns the build-time library path into an absolute one, the form registration stores and
    // createObject requires.
    return QFileInfo(QString::fromUtf8(built)).absoluteFilePath();
}

// Runs call and returns the message of the zv::RuntimeError it throws; fails
// the test when it throws nothing.
template <typename Call>
QString errorOf(Call call)
{
    // Only RuntimeError is caught; any other exception leaves errorOf.
    try {
        call();
    } catch (const RuntimeError& e) {
        return e.message();
    }
    // A marker string, so a comparison against an expected message fails and shows that nothing
    // was thrown.
    return QStringLiteral("<no error>");
}

void* openLibrary(const QString& path)
{
    // RTLD_NOW resolves every symbol at load, so a library with unresolved symbols fails here and
    // not on a later call; RTLD_LOCAL keeps its symbols out of the global lookup.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        qWarning("dlopen %s: %s", qPrintable(path), dlerror());
    return handle;
}

} // namespace

class TstObjectModel : public QObject {
    Q_OBJECT

private slots:
    void init();

    void registrationWritesAndRemovesClassKeys();
    void registrationFailsWhenHiveCannotBeWritten();
    void canUnloadOnlyWithoutLiveObjects();
    void createsTheLibrarysObject();

    void regsvrTool_data();
    void regsvrTool();

    void createObjectFailures_data();
    void createObjectFailures();

    void invokeByName_data();
    void invokeByName();
    void invokeFailures_data();
    void invokeFailures();

private:
    // The file RegistryHive uses for HKEY_CURRENT_USER under the temporary config directory; init
    // checks that defaultHivePath matches it.
    QString hivePath() const { return m_config->filePath(QStringLiteral("zorvane/HKEY_CURRENT_USER.reg")); }
    void registerClass(const QString& progId, const QString& clsid, const QString& path)
    {
        // Registers through the platform call rather than the library's own DllRegisterServer, so
        // any ProgID, class id and path can be written, including the test server and unloadable
        // files.
        RegistryHive hive;
        QVERIFY(registerServerClass(hive, ServerClass{progId, clsid}, path));
    }

    // Recreated by init, which gives each test an empty hive.
    std::unique_ptr<QTemporaryDir> m_config;
};

void TstObjectModel::init()
{
    // A private hive for every test.
    m_config = std::make_unique<QTemporaryDir>();
    QVERIFY(m_config->isValid());
    // Must be set before any RegistryHive is used so that defaultHivePath resolves inside the
    // temporary directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config->path()));
    QCOMPARE(RegistryHive::defaultHivePath(), hivePath());
}

void TstObjectModel::registrationWritesAndRemovesClassKeys()
{
    const QString path = libraryPath(ZV_ZORVANEDLL);
    void* handle = openLibrary(path);
    QVERIFY(handle);
    auto reg = reinterpret_cast<ZvDllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    auto unreg = reinterpret_cast<ZvDllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
    QVERIFY(reg && unreg);

    // One registration writes three values: the ProgID's CLSID, the class's InprocServer32 path
    // and the class's ProgID, read back below.
    QCOMPARE(reg(), hresult::Ok);
    RegistryHive hive;
    QCOMPARE(hive.readString(QStringLiteral("Software\\Classes\\ZorvaneDll.Zorvane\\CLSID"), QString()), kClsid);
    QCOMPARE(hive.readString(QStringLiteral("Software\\Classes\\CLSID\\") + kClsid + QStringLiteral("\\InprocServer32"),
                             QString()),
             path);
    QCOMPARE(hive.readString(QStringLiteral("Software\\Classes\\CLSID\\") + kClsid + QStringLiteral("\\ProgID"), QString()),
             kProgId);

    // Registering again changes nothing.
    QFile file(hivePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Comparing the hive file's bytes before and after a second registration shows that the second
    // run writes identical content.
    const QByteArray once = file.readAll();
    file.close();
    QCOMPARE(reg(), hresult::Ok);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), once);
    file.close();

    // Other keys of the hive survive unregistration.
    QVERIFY(hive.setString(QStringLiteral("Software\\Classes\\Other.Thing\\CLSID"), QString(), QStringLiteral("{X}")));
    QCOMPARE(unreg(), hresult::Ok);
    QVERIFY(!hive.openKey(QStringLiteral("Software\\Classes\\ZorvaneDll.Zorvane")));
    QVERIFY(!hive.openKey(QStringLiteral("Software\\Classes\\CLSID\\") + kClsid));
    QCOMPARE(hive.readString(QStringLiteral("Software\\Classes\\Other.Thing\\CLSID"), QString()), QStringLiteral("{X}"));
    // Unregistering what is not registered is no failure.
    QCOMPARE(unreg(), hresult::Ok);
}

void TstObjectModel::registrationFailsWhenHiveCannotBeWritten()
{
    // A directory at the hive file's path makes writing impossible, so DllRegisterServer must
    // report hresult::Fail.
    QVERIFY(QDir().mkpath(hivePath())); // a folder where the hive file should be
    void* handle = openLibrary(libraryPath(ZV_ZORVANEDLL));
    QVERIFY(handle);
    auto reg = reinterpret_cast<ZvDllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
    QVERIFY(reg);
    QCOMPARE(reg(), hresult::Fail);
}

void TstObjectModel::canUnloadOnlyWithoutLiveObjects()
{
    const QString path = libraryPath(ZV_ZORVANEDLL);
    void* handle = openLibrary(path);
    QVERIFY(handle);
    auto canUnload = reinterpret_cast<ZvDllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    auto getClassObject = reinterpret_cast<ZvDllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    QVERIFY(canUnload && getClassObject);

    // With no objects created the library reports that it can be unloaded.
    QCOMPARE(canUnload(), hresult::Ok);
    // An unknown class id and a null pointer both get no factory.
    QVERIFY(!getClassObject("{00000000-0000-0000-0000-000000000000}"));
    QVERIFY(!getClassObject(nullptr));
    // The class id is passed in lower case and still found, so the lookup ignores case.
    AutomationClassFactory* factory = getClassObject(kClsid.toLower().toUtf8().constData());
    QVERIFY(factory);
    auto object = factory->createInstance();
    QVERIFY(object);
    // hresult::False while the object lives and Ok again once it is destroyed.
    QCOMPARE(canUnload(), hresult::False);
    object.reset();
    QCOMPARE(canUnload(), hresult::Ok);
}

void TstObjectModel::createsTheLibrarysObject()
{
    registerClass(kProgId, kClsid, libraryPath(ZV_ZORVANEDLL));
    RegistryHive hive;
    // createObject goes from the ProgID to its class id, to the registered library path, into the
    // library and its factory; createObjectFailures checks one failure at each stage.
    auto object = createObject(kProgId, hive);
    QVERIFY(object);
    QVERIFY(object->methodNames().contains(QStringLiteral("Zorvane")));
    const QString error = errorOf([&] { object->invoke(QStringLiteral("NoSuchMethod"), {}); });
    // The error names both the missing method and the object's ProgID.
    QVERIFY2(error.contains(QStringLiteral("has no method \"NoSuchMethod\"")), qPrintable(error));
    QVERIFY2(error.contains(kProgId), qPrintable(error));
}

void TstObjectModel::regsvrTool_data()
{
    // setup values: "registered" registers the class first, "cd" runs the tool in the library's
    // folder, "textfile" writes a file that is not a library and puts its path in place of
    // "@text", and "unwritable" puts a folder at the hive path.
    QTest::addColumn<QString>("setup"); // "", "unwritable"
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("registeredAfter");

    const QString lib = libraryPath(ZV_ZORVANEDLL);
    // Exit codes: 0 on success, 1 when loading or registration fails, 2 for a wrong argument
    // count.
    QTest::newRow("register") << QString() << QStringList{lib} << 0 << QStringLiteral("succeeded") << true;
    QTest::newRow("unregister") << QStringLiteral("registered") << QStringList{QStringLiteral("-u"), lib} << 0
                                << QStringLiteral("DllUnregisterServer") << false;
    // Only the file name is passed and the tool runs in the library's folder; the stored path must
    // still be absolute, checked at the end.
    QTest::newRow("relative path") << QStringLiteral("cd") << QStringList{QFileInfo(lib).fileName()} << 0
                                   << QStringLiteral("succeeded") << true;
    QTest::newRow("missing file") << QString() << QStringList{QStringLiteral("/nonexistent/libzorvanedll.so")} << 1
                                  << QStringLiteral("no such library file") << false;
    QTest::newRow("not a library") << QStringLiteral("textfile") << QStringList{QStringLiteral("@text")} << 1
                                   << QStringLiteral("could not be loaded") << false;
    QTest::newRow("no entry point") << QString() << QStringList{libraryPath(ZV_TEST_NOENTRY)} << 1
                                    << QStringLiteral("has no entry point DllRegisterServer") << false;
    QTest::newRow("hive not writable") << QStringLiteral("unwritable") << QStringList{lib} << 1
                                       << QStringLiteral("failed") << false;
    QTest::newRow("no argument") << QString() << QStringList{} << 2 << QStringLiteral("usage") << false;
    // Two library arguments count as a usage error, just like none.
    QTest::newRow("two libraries") << QString() << QStringList{lib, lib} << 2 << QStringLiteral("usage") << false;
}

void TstObjectModel::regsvrTool()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(bool, registeredAfter);

    const QString lib = libraryPath(ZV_ZORVANEDLL);
    QProcess process;
    if (setup == QLatin1String("registered"))
        registerClass(kProgId, kClsid, lib);
    if (setup == QLatin1String("unwritable"))
        QVERIFY(QDir().mkpath(hivePath()));
    if (setup == QLatin1String("cd"))
        process.setWorkingDirectory(QFileInfo(lib).absolutePath());
    if (setup == QLatin1String("textfile")) {
        QFile text(m_config->filePath(QStringLiteral("libtext.so")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("this is not a shared library\n");
        text.close();
        args.replaceInStrings(QStringLiteral("@text"), text.fileName());
    }

    // The child inherits this process's environment, including XDG_CONFIG_HOME from init, so it
    // writes the same private hive the test reads.
    process.start(QString::fromUtf8(ZV_REGSVR), args);
    QVERIFY(process.waitForFinished(30000));
    // Standard output and error are joined so the expected text may appear on either stream.
    const QString text = QString::fromLocal8Bit(process.readAllStandardOutput() + process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == exitCode, qPrintable(text));
    QVERIFY2(text.contains(output), qPrintable(text));

    // With a folder at the hive path there is no hive file to read, so the registration check is
    // skipped.
    if (setup != QLatin1String("unwritable")) {
        RegistryHive hive;
        const auto server = hive.readString(QStringLiteral("Software\\Classes\\CLSID\\") + kClsid
                                                + QStringLiteral("\\InprocServer32"),
                                            QString());
        // readString returns an empty optional when the value is absent; its presence must match
        // registeredAfter.
        QCOMPARE(server.has_value(), registeredAfter);
        if (registeredAfter)
            QCOMPARE(*server, lib); // absolute even when given relative
    }
}

void TstObjectModel::createObjectFailures_data()
{
    QTest::addColumn<QString>("progId");
    QTest::addColumn<QString>("registeredClsid"); // empty: nothing registered
    QTest::addColumn<QString>("registeredPath");  // "@server", "@noentry", "@text", "-" (no InprocServer32) or a path
    QTest::addColumn<QString>("message");

    const QString echo = QStringLiteral("ZvTest.Echo");
    // The message names the ProgID and the stage that failed.
    QTest::newRow("ProgID not registered") << QStringLiteral("Nobody.Here") << QString() << QString()
                                           << QStringLiteral("Cannot create the object \"Nobody.Here\": the ProgID is not registered");
    // An empty ProgID and one containing the key separator are both rejected with the same
    // message.
    QTest::newRow("empty ProgID") << QString() << QString() << QString() << QStringLiteral("not a valid ProgID");
    QTest::newRow("ProgID with a key separator") << QStringLiteral("CLSID\\{X}") << QString() << QString()
                                                 << QStringLiteral("not a valid ProgID");
    // "-" writes only the ProgID's CLSID value, leaving the class without an InprocServer32 key.
    QTest::newRow("no library registered") << echo << kEchoClsid << QStringLiteral("-")
                                           << QStringLiteral("no library is registered for the class ") + kEchoClsid;
    QTest::newRow("library missing") << echo << kEchoClsid << QStringLiteral("/nonexistent/libgone.so")
                                     << QStringLiteral("the library /nonexistent/libgone.so registered for the class ")
                                            + kEchoClsid + QStringLiteral(" does not exist");
    // The registered file name is stored as given, and createObject refuses to load a path that is
    // not absolute.
    QTest::newRow("relative library path") << echo << kEchoClsid << QStringLiteral("libzvtestserver.so")
                                           << QStringLiteral("is not an absolute path");
    QTest::newRow("library not loadable") << echo << kEchoClsid << QStringLiteral("@text")
                                          << QStringLiteral("could not be loaded: ");
    QTest::newRow("entry point missing") << echo << kEchoClsid << QStringLiteral("@noentry")
                                         << QStringLiteral("has no entry point DllGetClassObject");
    // The test server library loads, but its DllGetClassObject returns null for this class id.
    QTest::newRow("class not available") << echo << QStringLiteral("{11111111-2222-3333-4444-555555555555}")
                                         << QStringLiteral("@server")
                                         << QStringLiteral("the class {11111111-2222-3333-4444-555555555555} is not available from the library");
    // The exception thrown by the server's broken factory reaches the caller with its own message.
    QTest::newRow("factory cannot create") << echo << kBrokenClsid << QStringLiteral("@server")
                                           << QStringLiteral("the test class cannot be created");
}

void TstObjectModel::createObjectFailures()
{
    QFETCH(QString, progId);
    QFETCH(QString, registeredClsid);
    QFETCH(QString, registeredPath);
    QFETCH(QString, message);

    RegistryHive hive;
    if (!registeredClsid.isEmpty()) {
        QString path = registeredPath;
        if (path == QLatin1String("@server"))
            path = libraryPath(ZV_TEST_SERVER);
        else if (path == QLatin1String("@noentry"))
            path = libraryPath(ZV_TEST_NOENTRY);
        else if (path == QLatin1String("@text")) {
            // Writes a file named like a library that is not one, so dlopen fails on it.
            QFile text(m_config->filePath(QStringLiteral("libtext.so")));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not ELF");
            text.close();
            path = text.fileName();
        }
        // For "-" the ProgID's CLSID value is written directly into the hive; every other case
        // goes through the full registration.
        if (path == QLatin1String("-"))
            QVERIFY(hive.setString(QStringLiteral("Software\\Classes\\") + progId + QStringLiteral("\\CLSID"), QString(),
                                   registeredClsid));
        else
            registerClass(progId, registeredClsid, path);
    }

    const QString error = errorOf([&] { createObject(progId, hive); });
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TstObjectModel::invokeByName_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QVariant>("result");

    // Echo accepts 0 to 3 arguments and joins their text with "|".
    QTest::newRow("all arguments") << QStringLiteral("Echo")
                                   << QVariantList{QStringLiteral("http://host/page.html"), QStringLiteral("标题"), 3}
                                   << QVariant(QStringLiteral("http://host/page.html|标题|3"));
    // invoke fills the arguments left out with invalid QVariants up to Echo's maximum of 3, so one
    // argument gives "a|<missing>|<missing>".
    QTest::newRow("trailing arguments left out") << QStringLiteral("Echo") << QVariantList{QStringLiteral("a")}
                                                 << QVariant(QStringLiteral("a|<missing>|<missing>"));
    // An explicit invalid QVariant in the middle is reported like one left out.
    QTest::newRow("argument in the middle left out")
        << QStringLiteral("Echo") << QVariantList{QStringLiteral("a"), QVariant(), QStringLiteral("c")}
        << QVariant(QStringLiteral("a|<missing>|c"));
    QTest::newRow("no arguments") << QStringLiteral("Echo") << QVariantList{}
                                  << QVariant(QStringLiteral("<missing>|<missing>|<missing>"));
    // Method names are matched ignoring case.
    QTest::newRow("name in another case") << QStringLiteral("eCHO") << QVariantList{QStringLiteral("x")}
                                          << QVariant(QStringLiteral("x|<missing>|<missing>"));
}

void TstObjectModel::invokeByName()
{
    QFETCH(QString, method);
    QFETCH(QVariantList, args);
    QFETCH(QVariant, result);

    registerClass(QStringLiteral("ZvTest.Echo"), kEchoClsid, libraryPath(ZV_TEST_SERVER));
    RegistryHive hive;
    auto object = createObject(QStringLiteral("ZvTest.Echo"), hive);
    QVERIFY(object);
    // Method names are listed in the order the server added them.
    QCOMPARE(object->methodNames(), (QStringList{QStringLiteral("Echo"), QStringLiteral("Fail"), QStringLiteral("Foreign")}));
    QCOMPARE(object->invoke(method, args), result);
}

void TstObjectModel::invokeFailures_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("argCount");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown method") << QStringLiteral("Nope") << 0
                                    << QStringLiteral("The object ZvTest.Echo has no method \"Nope\"");
    // Four arguments exceed Echo's maximum of 3; the message gives the allowed range.
    QTest::newRow("too many arguments") << QStringLiteral("Echo") << 4
                                        << QStringLiteral("The method \"Echo\" of ZvTest.Echo takes 0 to 3 arguments, not 4");
    // The server's own error arrives as it was thrown, not wrapped.
    QTest::newRow("method fails") << QStringLiteral("Fail") << 0 << QStringLiteral("the test object failed as asked");
    // An exception that is not a RuntimeError is wrapped in a message naming the method and the
    // object.
    QTest::newRow("other C++ error") << QStringLiteral("Foreign") << 0
                                     << QStringLiteral("The method \"Foreign\" of ZvTest.Echo failed: plain C++ error");
}

void TstObjectModel::invokeFailures()
{
    QFETCH(QString, method);
    QFETCH(int, argCount);
    QFETCH(QString, message);

    registerClass(QStringLiteral("ZvTest.Echo"), kEchoClsid, libraryPath(ZV_TEST_SERVER));
    RegistryHive hive;
    auto object = createObject(QStringLiteral("ZvTest.Echo"), hive);
    QVERIFY(object);
    QVariantList args;
    // argCount integer arguments, 0 up to argCount - 1.
    for (int i = 0; i < argCount; ++i)
        args.append(i);
    // The whole message must match exactly, not just contain the expected text.
    QCOMPARE(errorOf([&] { object->invoke(method, args); }), message);
    // The object still answers after an error.
    QCOMPARE(object->invoke(QStringLiteral("Echo"), {QStringLiteral("ok")}).toString(),
             QStringLiteral("ok|<missing>|<missing>"));
}

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstObjectModel)
#include "tst_objectmodel.moc"
