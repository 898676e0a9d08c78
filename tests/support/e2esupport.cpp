/*
 * Builds what end-to-end tests run in. binDir() locates the built programs, copyAppFolder() lays
 * them out as an install, and registerAndSetUp() registers the library and waits for the setup
 * program to write the menu entry. RoadFixture::prepare() runs these steps in that order, after
 * pointing the hive into its temporary folder, and then starts the demo server. Child and
 * DemoServer wrap a started process and wait for a line it announces, while runToEnd and runDrive
 * run programs to their end with timeouts.
 */
#include "support/e2esupport.h"
#include "support/hostfixture.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

namespace zv::e2e {

QString binDir()
{
    const QString bin = qEnvironmentVariable("ZV_BIN_DIR");
    // Without ZV_BIN_DIR, the programs are looked for in ../bin beside the test executable.
    return bin.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : bin;
}

QString demoSiteDir()
{
    return QDir(binDir()).absoluteFilePath(QStringLiteral("../demo/site"));
}

void useHiveIn(const QString& home)
{
    // Children started afterwards inherit this process's environment, so they must be started
    // after this call to use the hive.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    // The favorite's Chinese name must survive the system code page.
    qputenv("LC_ALL", "C.UTF-8");
}

namespace {

bool copyFile(const QString& from, const QString& to, QString* error)
{
    // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(to);
    if (QFile::copy(from, to))
        return true;
    *error = QStringLiteral("cannot copy %1 to %2").arg(from, to);
    return false;
}

} // namespace

bool copyAppFolder(const QString& dir, QString* error)
{
    const QDir bin(binDir());
    QDir().mkpath(dir);
    for (const char* name : {"libzorvanedll.so", "trevic", "zorvane", "zorvane.htm", "iexplore", "zorvane-host",
                             "zorvane-host-window"}) {
        if (!copyFile(bin.filePath(QLatin1String(name)), QDir(dir).filePath(QLatin1String(name)), error))
            return false;
    }
    const QString ruffle = bin.filePath(QStringLiteral("ruffle"));
    QDir().mkpath(QDir(dir).filePath(QStringLiteral("ruffle")));
    // Only files directly inside ruffle/ are copied; subfolders are not walked.
    QDirIterator it(ruffle, QDir::Files);
    int copied = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        if (!copyFile(file, QDir(dir).filePath(QStringLiteral("ruffle/") + QFileInfo(file).fileName()), error))
            return false;
        ++copied;
    }
    // An empty or absent player folder counts as failure, because the loop alone would succeed
    // without copying anything.
    if (copied == 0) {
        *error = QStringLiteral("no player files in ") + ruffle;
        return false;
    }
    return true;
}

QByteArray demoHostMessage(const QString& pageUrl)
{
    // The address as the browser gives it, and the page's own word on it.
    const QJsonObject page{
        {QStringLiteral("url"), pageUrl},
        {QStringLiteral("title"), QStringLiteral("Zorvane demo")},
        {QStringLiteral("movies"),
         QJsonArray{QStringLiteral("<embed src=\"movies/intro.swf\" width=\"160\" height=\"120\" "
                                   "type=\"application/x-shockwave-flash\">"),
                    QStringLiteral("<object classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" "
                                   "width=\"160\" height=\"120\"><param name=\"movie\" "
                                   "value=\"movies/banner.swf\"></object>")}}};
    const QJsonObject message{{QStringLiteral("browser"), QJsonObject{{QStringLiteral("url"), pageUrl}}},
                              {QStringLiteral("page"), page}};
    // Native messages carry a length prefix before the compact JSON, and framed() adds it.
    return zv::test::framed(QJsonDocument(message).toJson(QJsonDocument::Compact));
}

int runToEnd(const QString& program, const QStringList& arguments, QString* output, int timeoutMs)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // A program that cannot start gives -1, with the process's error text as output.
    if (!process.waitForStarted(10000)) {
        if (output)
            *output = process.errorString();
        return -1;
    }
    const bool finished = process.waitForFinished(timeoutMs);
    if (output)
        *output = QString::fromUtf8(process.readAll());
    // On timeout, the output read so far is still handed back, and then the process is killed so
    // it does not outlive the call.
    if (!finished) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    // A crash gives -1 whatever exit code the process reports.
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool registerAndSetUp(const QString& dir, QString* error)
{
    QString output;
    const QString library = QDir(dir).filePath(QStringLiteral("libzorvanedll.so"));
    if (runToEnd(binDir() + QStringLiteral("/regsvr"), {library}, &output) != 0) {
        *error = QStringLiteral("regsvr failed: ") + output;
        return false;
    }
    // The setup program writes the menu entry as it starts.
    QProcess setup;
    setup.setProcessChannelMode(QProcess::ForwardedChannels);
    setup.start(QDir(dir).filePath(QStringLiteral("zorvane")), {});
    const QDeadlineTimer deadline(30000);
    bool written = false;
    while (!written && !deadline.hasExpired()) {
        // The hive is polled every 100 ms for up to 30 seconds. The entry counts as written only
        // when the get exits with 0 and its trimmed value ends with zorvane.htm.
        written = runToEnd(binDir() + QStringLiteral("/zorvane-hive"), {QStringLiteral("get"), menuKey}, &output)
                      == 0
                  && output.trimmed().endsWith(QStringLiteral("zorvane.htm"));
        if (!written)
            QThread::msleep(100);
    }
    // Setup is ended whether or not the entry appeared. Kill follows when terminate is not obeyed
    // within five seconds.
    setup.terminate();
    if (!setup.waitForFinished(5000)) {
        setup.kill();
        setup.waitForFinished(5000);
    }
    if (!written)
        *error = QStringLiteral("the setup program did not write the menu entry; the hive says: ") + output;
    return written;
}

Child::~Child()
{
    stop();
}

bool Child::start(const QString& program, const QStringList& arguments, const QString& linePrefix, int timeoutMs)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(program, arguments);
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Only whole lines are read. Every line, including those before the wanted one, goes into
        // m_output, so output() shows the full log.
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine());
            m_output += line;
            if (line.startsWith(linePrefix)) {
                m_line = line;
                return true;
            }
        }
        if (m_process.state() == QProcess::NotRunning)
            return false;
        // The wait is capped at 100 ms so the deadline and the process state are checked again
        // even when the child prints nothing.
        m_process.waitForReadyRead(100);
    }
    return false;
}

QString Child::output()
{
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

void Child::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DemoServer::start()
{
    return Child::start(binDir() + QStringLiteral("/zv-demoserver"), {demoSiteDir()}, QStringLiteral("http://"),
                        10000);
}

DriveRun runDrive(const QString& url, const QString& appDir, const QStringList& options, int timeoutMs)
{
    QProcess drive;
    drive.setProcessChannelMode(QProcess::MergedChannels);
    drive.start(binDir() + QStringLiteral("/zv-demo-drive"),
                QStringList{url, QStringLiteral("--browser"), QDir(appDir).filePath(QStringLiteral("iexplore"))}
                    + options);
    DriveRun run;
    const QDeadlineTimer deadline(timeoutMs);
    // This thread's events are processed between short waits, so an in-process test server can
    // answer the driver. Output is collected as it arrives.
    while (drive.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        drive.waitForFinished(20);
        run.output += QString::fromUtf8(drive.readAll());
    }
    if (drive.state() != QProcess::NotRunning) {
        drive.kill();
        drive.waitForFinished(5000);
        // A timed-out run keeps exitCode -1 and its output says it was killed.
        run.output += QStringLiteral("\n(killed: the driver did not end in time)");
        return run;
    }
    run.output += QString::fromUtf8(drive.readAll());
    run.exitCode = drive.exitStatus() == QProcess::NormalExit ? drive.exitCode() : -1;
    return run;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray siteBytes(const QString& url)
{
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    return fileBytes(demoSiteDir() + path);
}

QStringList movieFiles(const QString& dir)
{
    return QDir(dir).entryList({QStringLiteral("*.swf")}, QDir::Files, QDir::Name);
}

bool RoadFixture::prepare(QString* error)
{
    if (!tmp.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    // The hive is pointed into the temporary folder before anything runs, so registration and
    // setup write there.
    useHiveIn(tmp.filePath(QStringLiteral("config")));
    if (!copyAppFolder(app(), error) || !registerAndSetUp(app(), error))
        return false;
    // When the server does not start, its own output becomes the error.
    if (!server.start()) {
        *error = server.output();
        return false;
    }
    return true;
}

} // namespace zv::e2e
