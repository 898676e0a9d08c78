/*
 * Prepares a private folder for running the native host. The constructor copies the built host and
 * window programs into bin/, creates home and config, and creates an empty store; m_valid records
 * whether all of this succeeded. exchange() runs the host with that folder's environment, feeds it
 * one input and returns its stdout, while logLines() reads the log the host was told to write.
 * Running window programs are found through /proc by executable path, and the destructor kills any
 * that are left.
 */
#include "support/hostfixture.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>
#include <csignal>

namespace zv::test {

HostFixture::HostFixture()
{
    if (!m_dir.isValid())
        return;
    const QString built = qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-host");
    const QString builtWindow = qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-host-window");
    QDir().mkpath(m_dir.filePath(QStringLiteral("bin")));
    QDir().mkpath(home());
    QDir().mkpath(m_dir.filePath(QStringLiteral("config")));
    // Opening for writing leaves bin/Path.txt existing and empty, so the host starts with an empty
    // favorites store.
    QFile store(m_dir.filePath(QStringLiteral("bin/Path.txt")));
    m_valid = QFile::copy(built, program())
        && QFile::copy(builtWindow, m_dir.filePath(QStringLiteral("bin/zorvane-host-window")))
        && store.open(QIODevice::WriteOnly);
}

HostFixture::~HostFixture()
{
    killWindows();
}

bool HostFixture::replaceWindow(const QString& built)
{
    const QString window = m_dir.filePath(QStringLiteral("bin/zorvane-host-window"));
    // QFile::copy does not overwrite an existing file, so the current window program is removed
    // first.
    QFile::remove(window);
    return QFile::copy(built, window);
}

bool HostFixture::useEarlyEndingWindow()
{
#ifdef ZV_WINDOW_EARLY
    // Without the build-time path of this replacement window, the call returns false and the
    // original window stays in place.
    return replaceWindow(QStringLiteral(ZV_WINDOW_EARLY));
#else
    return false;
#endif
}

bool HostFixture::useDownloadingWindow()
{
#ifdef ZV_WINDOW_TWIN
    if (!replaceWindow(QStringLiteral(ZV_WINDOW_TWIN)) || !QDir().mkpath(moviesFolder()))
        return false;
    // The favorites store: one record, "name","folder".
    QFile store(m_dir.filePath(QStringLiteral("bin/Path.txt")));
    if (!store.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // With moviesFolder /tmp/x/movies, the record is "twin","/tmp/x/movies" followed by CRLF.
    return store.write("\"twin\",\"" + moviesFolder().toUtf8() + "\"\r\n") > 0;
#else
    return false;
#endif
}

QString HostFixture::moviesFolder() const
{
    return m_dir.filePath(QStringLiteral("movies"));
}

QString HostFixture::twinResult() const
{
    return m_dir.filePath(QStringLiteral("twin-result.txt"));
}

QString HostFixture::program() const
{
    return m_dir.filePath(QStringLiteral("bin/zorvane-host"));
}

QString HostFixture::home() const
{
    return m_dir.filePath(QStringLiteral("home"));
}

QString HostFixture::logPath() const
{
    return m_dir.filePath(QStringLiteral("captures.jsonl"));
}

QProcessEnvironment HostFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("ZORVANE_HOST_LOG"), logPath());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ZV_TWIN_RESULT"), twinResult());
    return env;
}

QByteArray HostFixture::exchange(const QByteArray& input, int* exitCode, const QProcessEnvironment& env) const
{
    QProcess host;
    // An empty environment argument means the fixture's own environment().
    host.setProcessEnvironment(env.isEmpty() ? environment() : env);
    // Not the program's folder: the window must find its files wherever it
    // is started from.
    host.setWorkingDirectory(home());
    host.start(program(), {QStringLiteral("chrome-extension://hpklbgbhlfojkhlebccaliijkabddhej/")});
    if (!host.waitForStarted())
        return {};
    host.write(input);
    host.closeWriteChannel();
    host.waitForFinished(120000);
    // A crashed host reports -1; stdout is read whatever the outcome.
    if (exitCode)
        *exitCode = host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1;
    return host.readAllStandardOutput();
}

QList<QJsonObject> HostFixture::logLines() const
{
    QList<QJsonObject> lines;
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return lines;
    // Each non-empty line is one JSON object. A line that does not parse becomes an empty object
    // instead of being dropped.
    for (const QByteArray& line : log.readAll().split('\n')) {
        if (!line.isEmpty())
            lines << QJsonDocument::fromJson(line).object();
    }
    return lines;
}

QList<qint64> HostFixture::windowProcesses() const
{
    return processesRunning(m_dir.filePath(QStringLiteral("bin/zorvane-host-window")));
}

QList<qint64> HostFixture::hostProcesses() const
{
    return processesRunning(program());
}

QList<qint64> HostFixture::processesRunning(const QString& program)
{
    QList<qint64> pids;
    // Matching uses the canonical path, because /proc/PID/exe links to the resolved executable.
    // Entries of /proc that are not numbers are not processes and are skipped.
    const QString target = QFileInfo(program).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == target)
            pids << pid;
    }
    return pids;
}

void HostFixture::killWindows()
{
    // Up to 50 rounds 100 ms apart, sending SIGTERM in the first 20 rounds (two seconds) and
    // SIGKILL afterwards. It returns as soon as no window process is left.
    for (int round = 0; round < 50; ++round) {
        const QList<qint64> pids = windowProcesses();
        if (pids.isEmpty())
            return;
        for (qint64 pid : pids)
            ::kill(pid_t(pid), round < 20 ? SIGTERM : SIGKILL);
        QThread::msleep(100);
    }
}

QByteArray framed(const QByteArray& json)
{
    const quint32 length = quint32(json.size());
    // The four-byte length is written in this machine's byte order, so on little-endian a 17-byte
    // message is prefixed 17,0,0,0.
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length) + json;
}

} // namespace zv::test
