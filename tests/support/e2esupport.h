#pragma once
#include <QTemporaryDir>
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// What the end-to-end tests share: a folder holding the installed programs
// and library, registered in the test's hive with its menu entry; the demo
// site's server; the road driver run as a child process.
namespace zv::e2e {

QString binDir();
QString demoSiteDir();

// The menu entry's key in the hive.
inline const QString menuKey = QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Zorvane下载Flash");

// Points the hive (and the code page) of this process's children into home:
// XDG_CONFIG_HOME=home, a UTF-8 locale.
void useHiveIn(const QString& home);

// Copies the library, its programs, zorvane.htm and the player files from
// the build into dir, as an install lays them out. False, with error set,
// when something is missing.
bool copyAppFolder(const QString& dir, QString* error);

// The framed native message the browser extension sends for the demo page
// at pageUrl, with the page's first two movies (intro, then banner).
QByteArray demoHostMessage(const QString& pageUrl);

// Runs a program to its end; its exit code, -1 when it did not finish in
// time. output gets stdout and stderr.
int runToEnd(const QString& program, const QStringList& arguments, QString* output = nullptr,
             int timeoutMs = 30000);

// Registers dir's library with regsvr and runs dir's setup program until
// the menu entry is in the hive. False, with error set, otherwise.
bool registerAndSetUp(const QString& dir, QString* error);

// A started child process whose first line of output is waited for.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Starts program; true once a line starting with linePrefix is read.
    bool start(const QString& program, const QStringList& arguments, const QString& linePrefix,
               int timeoutMs = 20000);
    QString line() const { return m_line; }
    // Everything it wrote so far.
    QString output();
    void stop();

private:
    QProcess m_process;
    QString m_line;
    QString m_output;
};

// The demo site on 127.0.0.1; url() is the demo page.
class DemoServer : public Child {
public:
    bool start();
    QString url() const { return line().trimmed(); }
};

// What every road test starts from: a temporary folder with the programs
// copied into app/, registered in a hive of its own, and the demo site served.
struct RoadFixture {
    QTemporaryDir tmp;
    DemoServer server;
    QString app() const { return tmp.filePath(QStringLiteral("app")); }
    // False, with error set, when a step failed.
    bool prepare(QString* error);
};

// A run of zv-demo-drive.
struct DriveRun {
    int exitCode = -1;
    QString output;
};
// Runs the driver on url with the browser program of appDir and the given
// options, processing this thread's events while it runs (a server of the
// test may have to answer it).
DriveRun runDrive(const QString& url, const QString& appDir, const QStringList& options, int timeoutMs = 170000);

QByteArray fileBytes(const QString& path);
// The bytes of the demo site's file at url's path.
QByteArray siteBytes(const QString& url);
// The .swf files in dir, by name.
QStringList movieFiles(const QString& dir);

} // namespace zv::e2e
