/*
 * Exercises DesktopPublisher and DbusDesktop against each other. The test process publishes its
 * own widgets through one publisher made in initTestCase, while Helper runs desktopwindowhelper as
 * a separate process whose windows appear on the same desktop. Each check reads the desktop
 * through a fresh DbusDesktop (Z order, foreground window, activation by title, by task id or of a
 * started program). It proves the owning process acted by reading the helper's stdout lines.
 * Windows from openWindow live in m_windows and are destroyed by cleanup after every test
 * function, so each test starts with only the publisher.
 */
#include "support/testmain.h"
#include "platform/desktop/dbusdesktop.h"
#include "platform/desktop/desktoppublisher.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QWidget>
#include <csignal>
#include <memory>

using namespace zv;

namespace {

// The helper binary is looked for next to the test executable; initTestCase fails at once when it
// is absent.
QString helperPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/desktopwindowhelper");
}

// Appends the first 8 characters of a fresh UUID, e.g. "A" becomes something like "A 1f2e3d4c", so
// that a search by title never hits a window left from another test or run.
QString unique(const QString& text)
{
    return text + QLatin1Char(' ') + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
}

// A helper process with windows of its own.
class Helper {
public:
    // Titles go in as arguments, so the helper ignores ZV_HELPER_TITLES. The child inherits the
    // environment of this process as it is at start, which busyProcessStillAnswers uses to pass
    // ZV_HELPER_BUSY_MS.
    explicit Helper(const QStringList& titles)
    {
        m_process.setProgram(helperPath());
        m_process.setArguments(titles);
        m_process.start();
    }
    // kill() ends the helper even while it sleeps or waits out its lifetime timer; waiting up to 5
    // s reaps it before the next test.
    ~Helper()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Waits for "ready" and returns the handles of its windows.
    QList<WindowHandle> waitReady()
    {
        QList<WindowHandle> handles;
        // One 15 s limit for the helper to start, publish and show all its windows.
        QDeadlineTimer deadline(15000);
        while (!deadline.hasExpired()) {
            // An empty string means no complete line is buffered yet; other lines, such as early
            // "activated" ones, are read past and lost.
            const QString line = readLine();
            if (line.startsWith(QLatin1String("ready"))) {
                // The fields after "ready" are the decimal handles in title order, e.g. "ready 11
                // 12" gives [11, 12].
                for (const QString& h : line.split(QLatin1Char(' ')).mid(1))
                    handles << h.toLongLong();
                return handles;
            }
            // Only when nothing is buffered: it waits up to 100 ms for output and gives up once
            // the process has exited. The empty list that results then fails the caller's size
            // check.
            if (line.isEmpty() && !m_process.waitForReadyRead(100) && m_process.state() == QProcess::NotRunning)
                break;
        }
        return handles;
    }
    // True once the helper reported the activation of the window.
    bool sawActivation(WindowHandle handle)
    {
        // Must equal the helper's whole "activated %lld" line. Lines for other handles are
        // consumed and dropped, so a later call can't see them.
        const QString wanted = QStringLiteral("activated %1").arg(handle);
        QDeadlineTimer deadline(5000);
        while (!deadline.hasExpired()) {
            const QString line = readLine();
            if (line == wanted)
                return true;
            if (line.isEmpty())
                m_process.waitForReadyRead(100);
        }
        return false;
    }
    // The child's pid, which tests compare with task ids and with the high bits of handles.
    qint64 pid() const { return m_process.processId(); }
    QProcess& process() { return m_process; }

private:
    // Reads only complete lines, so a partly written line is never split; trimmed() drops the
    // newline.
    QString readLine()
    {
        if (!m_process.canReadLine())
            return QString();
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    QProcess m_process;
};

// Asks windowsInZOrder again on each call, so the QTRY_ macros can poll it until the desktop
// changes.
bool hasWindow(const Desktop& desktop, WindowHandle handle)
{
    for (const TopLevelWindow& w : desktop.windowsInZOrder())
        if (w.handle == handle)
            return true;
    return false;
}

// Returns the first, i.e. topmost, window of the task in Z order, or nullopt when the task lists
// none.
std::optional<TopLevelWindow> windowOfTask(const Desktop& desktop, TaskId task)
{
    for (const TopLevelWindow& w : desktop.windowsInZOrder())
        if (w.taskId == task)
            return w;
    return std::nullopt;
}

} // namespace

class TstDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void publishesUnderItsProcess();
    void zOrderFollowsActivation();
    void hiddenWindowLeaves();
    void otherProcessWindowFoundByPrefixAndActivated();
    void exactTitleBeatsPrefix();
    void titleNotFound_data();
    void titleNotFound();
    void activateByTaskId();
    void startedProgramTaskIdIsItsPid();
    void startProgramFails_data();
    void startProgramFails();
    void exitedProcessLeavesEnumeration();
    void busyProcessStillAnswers();
    void deletedWindowLeaves();
    void titleChangeIsSeen();

private:
    // One publisher for the whole run, made in initTestCase; its service name carries this
    // process's pid.
    std::unique_ptr<DesktopPublisher> m_publisher;
    // Owns every window from openWindow; cleanup clears it, destroying the widgets after each
    // test.
    std::vector<std::unique_ptr<QWidget>> m_windows;
    // The window is shown at once, and the returned pointer stays valid until cleanup.
    QWidget* openWindow(const QString& title)
    {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->resize(120, 80);
        window->show();
        m_windows.push_back(std::move(window));
        return m_windows.back().get();
    }
};

void TstDesktop::initTestCase()
{
    m_publisher = std::make_unique<DesktopPublisher>();
    // A failed check in initTestCase aborts the whole run, since every test needs the publication
    // and the helper.
    QVERIFY(m_publisher->isPublished());
    QVERIFY(QFile::exists(helperPath()));
}

void TstDesktop::cleanup()
{
    m_windows.clear();
}

void TstDesktop::publishesUnderItsProcess()
{
    const qint64 pid = QCoreApplication::applicationPid();
    // The name embeds the pid, e.g. pid 4321 gives org.zorvane.desktop.p4321.
    QCOMPARE(m_publisher->serviceName(), QStringLiteral("org.zorvane.desktop.p%1").arg(pid));
    QVERIFY(QDBusConnection::sessionBus().interface()->isServiceRegistered(m_publisher->serviceName()));

    QWidget* a = openWindow(unique("A"));
    QWidget* b = openWindow(unique("B"));
    const WindowHandle ha = m_publisher->handleFor(a);
    const WindowHandle hb = m_publisher->handleFor(b);
    QVERIFY(ha != hb);
    // The bits of a handle above the low 20 hold the owning pid.
    QCOMPARE(ha >> 20, pid);
    QCOMPARE(m_publisher->handleFor(a), ha); // stable
    QCOMPARE(m_publisher->windowFor(hb), b);
    // A null widget maps to handle 0.
    QCOMPARE(m_publisher->handleFor(nullptr), WindowHandle(0));

    DbusDesktop desktop;
    const auto mine = windowOfTask(desktop, pid);
    QVERIFY(mine.has_value());
    QVERIFY(hasWindow(desktop, ha));
    QVERIFY(hasWindow(desktop, hb));
}

void TstDesktop::zOrderFollowsActivation()
{
    QWidget* first = openWindow(unique("First"));
    QWidget* second = openWindow(unique("Second"));
    QWidget* third = openWindow(unique("Third"));
    DbusDesktop desktop;
    // Activated in the order third, first, second, so the expected order from the top is second,
    // first, third.
    for (QWidget* w : {third, first, second})
        QVERIFY(m_publisher->activate(m_publisher->handleFor(w)));

    QList<WindowHandle> order;
    for (const TopLevelWindow& w : desktop.windowsInZOrder())
        order << w.handle;
    // Only the top three entries are compared; windows listed below them are not checked.
    QCOMPARE(order.mid(0, 3), (QList<WindowHandle>{m_publisher->handleFor(second), m_publisher->handleFor(first),
                                                    m_publisher->handleFor(third)}));
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(second));
    QCOMPARE(desktop.windowsInZOrder().first().title, second->windowTitle());
}

void TstDesktop::hiddenWindowLeaves()
{
    QWidget* back = openWindow(unique("Back"));
    QWidget* front = openWindow(unique("Front"));
    QVERIFY(m_publisher->activate(m_publisher->handleFor(back)));
    QVERIFY(m_publisher->activate(m_publisher->handleFor(front)));
    DbusDesktop desktop;
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(front));

    // Closing the foreground window brings the one behind it forward.
    front->close();
    // close() hides the widget, which still exists in m_windows, yet its handle must no longer be
    // listed.
    QVERIFY(!hasWindow(desktop, m_publisher->handleFor(front)));
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(back));
    // A hidden window can't be activated.
    QVERIFY(!m_publisher->activate(m_publisher->handleFor(front)));
}

void TstDesktop::otherProcessWindowFoundByPrefixAndActivated()
{
    QWidget* own = openWindow(unique("Own"));
    // The non-Latin tail checks that the title crosses the bus unchanged, as compared below.
    const QString title = unique("Helper Alpha") + QStringLiteral(" - 更多");
    Helper helper({title});
    const QList<WindowHandle> handles = helper.waitReady();
    QCOMPARE(handles.size(), 1);
    const WindowHandle theirs = handles.first();
    QCOMPARE(theirs >> 20, helper.pid());

    DbusDesktop desktop;
    // Our own window comes to the front first, so the next foreground change can only come from
    // activating the helper's window.
    QVERIFY(m_publisher->activate(m_publisher->handleFor(own)));
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(own));

    const auto listed = windowOfTask(desktop, helper.pid());
    QVERIFY(listed.has_value());
    QCOMPARE(listed->title, title);
    QCOMPARE(listed->handle, theirs);

    // A prefix of the title is enough when no title equals it.
    QVERIFY(desktop.activateByTitle(title.left(title.indexOf(QLatin1String(" - ")))));
    // The text passed above is the title cut before " - ". The helper's own stdout shows that its
    // process carried out the activation.
    QVERIFY2(helper.sawActivation(theirs), "the owning process was asked to activate its window");
    QCOMPARE(desktop.foregroundWindow(), theirs);
    QCOMPARE(desktop.windowsInZOrder().first().taskId, helper.pid());

    // And back to our own window by its exact title.
    QVERIFY(desktop.activateByTitle(own->windowTitle()));
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(own));
}

void TstDesktop::exactTitleBeatsPrefix()
{
    const QString base = unique("Gamma");
    QWidget* exact = openWindow(base);
    QWidget* longer = openWindow(base + QStringLiteral(" Long"));
    QWidget* other = openWindow(unique("Delta"));
    // After activating exact, longer, then other, the order from the top is other, longer, exact.
    QVERIFY(m_publisher->activate(m_publisher->handleFor(exact)));
    QVERIFY(m_publisher->activate(m_publisher->handleFor(longer)));
    QVERIFY(m_publisher->activate(m_publisher->handleFor(other)));

    DbusDesktop desktop;
    // "Gamma xxx Long" is higher in the Z order, but "Gamma xxx" equals the text.
    QVERIFY(desktop.activateByTitle(base));
    // The exact match wins although "base Long" lies above it.
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(exact));

    // Two prefix matches: the one nearest the top wins.
    QWidget* longer2 = openWindow(base + QStringLiteral(" Longer"));
    // longer2 now lies above longer, both matching "base Lo" only as a prefix; other is raised
    // again so the top window itself matches nothing.
    QVERIFY(m_publisher->activate(m_publisher->handleFor(longer2)));
    QVERIFY(m_publisher->activate(m_publisher->handleFor(other)));
    QVERIFY(desktop.activateByTitle(base + QStringLiteral(" Lo")));
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(longer2));
}

void TstDesktop::titleNotFound_data()
{
    QTest::addColumn<QString>("title");
    QTest::newRow("no such window") << unique("Nowhere");
    // An empty text must match nothing, though it is a prefix of every title.
    QTest::newRow("empty") << QString();
    // Matching is case-sensitive: this text neither equals nor begins "Epsilon Window".
    QTest::newRow("differs in case") << QStringLiteral("EPSILON WINDOW");
}

void TstDesktop::titleNotFound()
{
    QFETCH(QString, title);
    // A fixed title, so that the case row differs from it only in case; cleanup destroys the
    // window after each row.
    QWidget* w = openWindow(QStringLiteral("Epsilon Window"));
    QVERIFY(m_publisher->activate(m_publisher->handleFor(w)));
    DbusDesktop desktop;
    QVERIFY(!desktop.activateByTitle(title));
    // A failed search leaves the foreground unchanged.
    QCOMPARE(desktop.foregroundWindow(), m_publisher->handleFor(w));
}

void TstDesktop::activateByTaskId()
{
    QWidget* own = openWindow(unique("Own"));
    Helper helper({unique("Task One"), unique("Task Two")});
    const QList<WindowHandle> handles = helper.waitReady();
    QCOMPARE(handles.size(), 2);
    DbusDesktop desktop;
    QVERIFY(m_publisher->activate(m_publisher->handleFor(own)));

    // Either of the helper's two windows may come forward; it must be one of them, and the helper
    // must report that very activation.
    QVERIFY(desktop.activateByTaskId(helper.pid()));
    const WindowHandle front = desktop.foregroundWindow();
    QVERIFY(handles.contains(front));
    QVERIFY(helper.sawActivation(front));

    // Task 0 and a pid far beyond the usual Linux pid limit must both fail.
    QVERIFY(!desktop.activateByTaskId(0));
    QVERIFY(!desktop.activateByTaskId(999999999));
}

void TstDesktop::startedProgramTaskIdIsItsPid()
{
    const QString title = unique("Started");
    // startProgram passes no titles as arguments, so the helper reads them from these variables.
    // They are set just before the start and removed right after it, so later Helper processes
    // don't see them.
    qputenv("ZV_HELPER_TITLES", title.toUtf8());
    qputenv("ZV_HELPER_LIFETIME_MS", "30000");
    DbusDesktop desktop;
    QElapsedTimer clock;
    clock.start();
    const auto task = desktop.startProgram(helperPath(), 1);
    qunsetenv("ZV_HELPER_TITLES");
    qunsetenv("ZV_HELPER_LIFETIME_MS");
    QVERIFY(task.has_value());
    // Under 2 s: startProgram must return without waiting for the helper to publish, which the
    // poll below waits for.
    QVERIFY2(clock.elapsed() < 2000, "the start does not wait for the program");
    QVERIFY(*task > 0);

    QTRY_VERIFY_WITH_TIMEOUT(windowOfTask(desktop, *task).has_value(), 15000);
    const auto window = windowOfTask(desktop, *task);
    QCOMPARE(window->title, title);
    // The task id is the started program's pid, as the high bits of its window handle show.
    QCOMPARE(window->handle >> 20, *task);
    QVERIFY(desktop.activateByTaskId(*task));
    QCOMPARE(desktop.foregroundWindow(), window->handle);

    ::kill(static_cast<pid_t>(*task), SIGTERM);
    // After SIGTERM, the helper's window must leave the enumeration within 10 s.
    QTRY_VERIFY_WITH_TIMEOUT(!windowOfTask(desktop, *task).has_value(), 10000);
}

void TstDesktop::startProgramFails_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not executable") << "plain";
    QTest::newRow("a folder") << "folder";
    // No branch sets path for "empty", so startProgram gets an empty string.
    QTest::newRow("empty path") << "empty";
}

void TstDesktop::startProgramFails()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString path;
    if (kind == QLatin1String("missing")) {
        // A name never created in the fresh temporary directory.
        path = dir.filePath(QStringLiteral("trevic"));
    } else if (kind == QLatin1String("plain")) {
        path = dir.filePath(QStringLiteral("plain"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A script header, written without changing the file's permissions, so the file is not
        // executable.
        f.write("#!/bin/sh\n");
    } else if (kind == QLatin1String("folder")) {
        path = dir.path();
    }
    DbusDesktop desktop;
    // Every kind must fail at start and give nullopt rather than a task id.
    QVERIFY(!desktop.startProgram(path, 1).has_value());
}

void TstDesktop::exitedProcessLeavesEnumeration()
{
    const QString title = unique("Leaving");
    Helper helper({title});
    const QList<WindowHandle> handles = helper.waitReady();
    QCOMPARE(handles.size(), 1);
    DbusDesktop desktop;
    QVERIFY(hasWindow(desktop, handles.first()));
    QVERIFY(desktop.activateByTitle(title));
    QCOMPARE(desktop.foregroundWindow(), handles.first());

    // terminate() sends SIGTERM, and the window is checked only after the process has finished.
    helper.process().terminate();
    QVERIFY(helper.process().waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!hasWindow(desktop, handles.first()), 10000);
    QVERIFY(desktop.foregroundWindow() != handles.first());
    // A title search must no longer find the exited window.
    QVERIFY(!desktop.activateByTitle(title));
}

void TstDesktop::busyProcessStillAnswers()
{
    QWidget* own = openWindow(unique("Own"));
    const QString title = unique("Busy");
    // Set only around the Helper constructor: the child takes it at start, and unsetting it at
    // once keeps it from later helpers.
    qputenv("ZV_HELPER_BUSY_MS", "3000");
    Helper helper({title});
    qunsetenv("ZV_HELPER_BUSY_MS");
    // waitReady returns as soon as "ready" arrives, which the helper prints just before its 3 s
    // sleep.
    const QList<WindowHandle> handles = helper.waitReady();
    QCOMPARE(handles.size(), 1);
    QVERIFY(m_publisher->activate(m_publisher->handleFor(own)));

    // Its GUI thread sleeps now; the bus side answers all the same.
    DbusDesktop desktop(1000);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(hasWindow(desktop, handles.first()));
    QVERIFY(desktop.activateByTitle(title));
    QCOMPARE(desktop.foregroundWindow(), handles.first());
    // The three bus calls together must finish in under 1.5 s while the helper's GUI thread still
    // sleeps; a failure prints the elapsed milliseconds.
    QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
    // Once free, the process carries the activation out.
    QVERIFY(helper.sawActivation(handles.first()));
}

void TstDesktop::deletedWindowLeaves()
{
    // Kept out of m_windows because the test deletes it itself: deletion, not hiding, is what is
    // checked.
    auto* window = new QWidget;
    window->setWindowTitle(unique("Deleted"));
    window->show();
    const WindowHandle handle = m_publisher->handleFor(window);
    DbusDesktop desktop;
    QVERIFY(hasWindow(desktop, handle));
    delete window;
    // QTRY_VERIFY polls, with its default timeout, until the deleted window is no longer listed.
    QTRY_VERIFY(!hasWindow(desktop, handle));
}

void TstDesktop::titleChangeIsSeen()
{
    QWidget* window = openWindow(unique("Before"));
    const QString after = unique("After");
    // The title changes after the window is shown and before any query.
    window->setWindowTitle(after);
    DbusDesktop desktop;
    const auto listed = windowOfTask(desktop, QCoreApplication::applicationPid());
    QVERIFY(listed.has_value());
    bool found = false;
    for (const TopLevelWindow& w : desktop.windowsInZOrder())
        found = found || (w.handle == m_publisher->handleFor(window) && w.title == after);
    QVERIFY(found);
    QVERIFY(desktop.activateByTitle(after));
}

ZV_TEST_MAIN_PRIVATE_BUS(TstDesktop)
#include "tst_desktop.moc"
