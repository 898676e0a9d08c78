/*
 * Builds a desktop view from the windows that each publishing process lists on the session bus.
 * collect() finds publishers by their bus names, queries all of them in parallel and sorts the
 * windows by their last activation. The queries and activation all build on that list. Activation
 * calls the owning process, which is located from the task id, and that id is the process id.
 */
#include "platform/desktop/dbusdesktop.h"
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>

namespace zv {

DbusDesktop::DbusDesktop(int timeoutMs)
    : DbusDesktop(QDBusConnection::sessionBus(), timeoutMs)
{
}

DbusDesktop::DbusDesktop(const QDBusConnection& connection, int timeoutMs)
    : m_connection(connection), m_timeoutMs(timeoutMs)
{
    // The WindowRecord types must be registered before any reply carrying them is demarshalled.
    desktopbus::registerTypes();
}

QList<DbusDesktop::Entry> DbusDesktop::collect() const
{
    QList<Entry> entries;
    if (!m_connection.isConnected() || !m_connection.interface())
        return entries;
    const QDBusReply<QStringList> names = m_connection.interface()->registeredServiceNames();
    if (!names.isValid())
        return entries;

    // Ask every publisher at once, then gather: one slow process costs one
    // time-out, not one per process.
    struct Pending {
        qint64 pid;
        QDBusPendingCall call;
    };
    QList<Pending> pending;
    for (const QString& name : names.value()) {
        // Only names of the form org.zorvane.desktop.p<pid> are publishers; every other name on
        // the bus is skipped.
        const auto pid = desktopbus::pidOfService(name);
        if (!pid)
            continue;
        QDBusMessage message = QDBusMessage::createMethodCall(
            name, QString::fromLatin1(desktopbus::objectPath), QString::fromLatin1(desktopbus::interfaceName),
            QStringLiteral("Windows"));
        // Auto-start is off so that a call never starts a service; only processes already running
        // answer.
        message.setAutoStartService(false);
        pending.append({*pid, m_connection.asyncCall(message, m_timeoutMs)});
    }
    for (Pending& p : pending) {
        QDBusPendingReply<QList<WindowRecord>> reply = p.call;
        // Each wait ends by the shared time-out at the latest, because all the calls were sent
        // before the first wait.
        reply.waitForFinished();
        if (!reply.isValid())
            continue; // the process left, or hangs: not on the desktop
        for (const WindowRecord& record : reply.value())
            entries.append({TopLevelWindow{record.handle, record.title, p.pid}, record.activatedAt});
    }
    // Latest activation first, and windows never activated (0) last. Ties fall back to the higher
    // handle, so the order is the same on every call.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.activatedAt != b.activatedAt)
            return a.activatedAt > b.activatedAt;
        return a.window.handle > b.window.handle;
    });
    return entries;
}

WindowHandle DbusDesktop::foregroundWindow() const
{
    const QList<Entry> entries = collect();
    // The sort puts activated windows first, so a 0 at the front means no window was ever
    // activated.
    if (entries.isEmpty() || entries.first().activatedAt == 0)
        return 0;
    return entries.first().window.handle;
}

QList<TopLevelWindow> DbusDesktop::windowsInZOrder() const
{
    QList<TopLevelWindow> windows;
    for (const Entry& entry : collect())
        windows.append(entry.window);
    return windows;
}

bool DbusDesktop::activate(const TopLevelWindow& window)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        desktopbus::serviceName(window.taskId), QString::fromLatin1(desktopbus::objectPath),
        QString::fromLatin1(desktopbus::interfaceName), QStringLiteral("Activate"));
    message.setAutoStartService(false);
    message << static_cast<qint64>(window.handle);
    // The call blocks for at most m_timeoutMs. An error reply, a time-out or a missing argument
    // all give false.
    const QDBusMessage reply = m_connection.call(message, QDBus::Block, m_timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
           && reply.arguments().first().toBool();
}

bool DbusDesktop::activateByTitle(const QString& title)
{
    // An empty title would be a prefix of every title, so it is refused here.
    if (title.isEmpty())
        return false;
    const QList<TopLevelWindow> windows = windowsInZOrder();
    // An exact match anywhere wins over a prefix match, and each search takes the most recently
    // activated window first.
    auto exact = std::find_if(windows.begin(), windows.end(),
                              [&](const TopLevelWindow& w) { return w.title == title; });
    if (exact != windows.end())
        return activate(*exact);
    auto prefix = std::find_if(windows.begin(), windows.end(),
                               [&](const TopLevelWindow& w) { return w.title.startsWith(title); });
    if (prefix != windows.end())
        return activate(*prefix);
    return false;
}

bool DbusDesktop::activateByTaskId(TaskId task)
{
    // Windows are in z-order, so the first window of the process is its most recently activated
    // one.
    for (const TopLevelWindow& window : windowsInZOrder()) {
        if (window.taskId == task)
            return activate(window);
    }
    return false;
}

std::optional<TaskId> DbusDesktop::startProgram(const QString& path, int windowStyle)
{
    (void)windowStyle;
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    qint64 pid = 0;
    // The process id becomes the task id. A start that fails or gives no positive pid returns
    // std::nullopt.
    if (!QProcess::startDetached(info.absoluteFilePath(), {}, QString(), &pid) || pid <= 0)
        return std::nullopt;
    return pid;
}

} // namespace zv
