// A saved movie opened from a file manager, as a person opens it: Zorvane
// Play's desktop entry (the package's own, with the build's program in it) in
// a fresh home's applications, pcmanfm showing the movie's folder on a real X
// server, a double click on the movie's icon from outside the process, and
// the movie on the screen, read back.
#include "tools/swfgen/swfgen.h"
#include "x11session.h"
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

using namespace zv;
using namespace zv::x11;

namespace {

constexpr quint32 kStage = 0x2080C0;
constexpr quint32 kRect = 0xFFC000;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size();
}

// The middle of the file's icon in the file manager's window: the icon
// theme's movie icon is the only orange-red there (the toolbar's are yellow,
// green and blue, the names black).
std::optional<QPoint> iconCentre(const QImage& screen, const QRect& window)
{
    QRect found;
    for (int y = window.top() + 40; y <= window.bottom(); ++y) {
        for (int x = window.left(); x <= window.right(); ++x) {
            const QRgb p = screen.pixel(x, y);
            if (qRed(p) > 180 && qGreen(p) < 130 && qBlue(p) < 160)
                found = found.united(QRect(x, y, 1, 1));
        }
    }
    if (found.width() < 8 || found.height() < 8)
        return std::nullopt;
    return found.center();
}

void stop(QProcess& process)
{
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TstX11FileManager : public QObject {
    Q_OBJECT
private slots:
    void doubleClickPlaysTheMovie();
};

void TstX11FileManager::doubleClickPlaysTheMovie()
{
    const QString binDir = qEnvironmentVariable("ZV_BIN_DIR");
    QVERIFY2(QFileInfo(binDir + QStringLiteral("/zorvane-play")).isExecutable(), qPrintable(binDir));
    for (const char* tool : {"pcmanfm", "update-desktop-database"})
        QVERIFY2(!QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty(),
                 qPrintable(QStringLiteral("%1 is missing (scripts/install-deps installs it)").arg(QLatin1String(tool))));

    // The package's desktop entry, for the program of this build, in the
    // applications of a home of its own; the MIME cache as the package's
    // installation makes it.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QFile entryTemplate(QStringLiteral(ZV_PLAY_DESKTOP_TEMPLATE));
    QVERIFY(entryTemplate.open(QIODevice::ReadOnly));
    const QString applications = home.filePath(QStringLiteral("share/applications"));
    QVERIFY(writeFile(applications + QStringLiteral("/zorvane-play.desktop"),
                      entryTemplate.readAll().replace("@zv_app_dir@", binDir.toUtf8())));
    QProcess cache;
    cache.start(QStringLiteral("update-desktop-database"), {applications});
    QVERIFY(cache.waitForFinished(30000));
    QCOMPARE(cache.exitCode(), 0);

    SwfOptions o;
    o.width = 320;
    o.height = 200;
    o.background = kStage;
    o.rectColor = kRect;
    const QString movies = home.filePath(QStringLiteral("movies"));
    QVERIFY(writeFile(movies + QStringLiteral("/movie.swf"), makeSwf(o)));

    Session x;
    QString error;
    QVERIFY2(x.start(true, &error), qPrintable(error));
    QProcessEnvironment env = x.environment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("share")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    const QString log = home.filePath(QStringLiteral("pcmanfm.log"));
    QProcess fileManager;
    fileManager.setProcessEnvironment(env);
    fileManager.setProcessChannelMode(QProcess::MergedChannels);
    fileManager.setStandardOutputFile(log);
    fileManager.start(QStringLiteral("pcmanfm"), {movies});
    QVERIFY(fileManager.waitForStarted());
    auto logText = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    std::optional<QRect> folderWindow;
    std::optional<QPoint> icon;
    QVERIFY2(Session::waitFor(
                 [&] {
                     const QList<quint64> windows = x.windowsOf(fileManager.processId());
                     folderWindow = windows.isEmpty() ? std::nullopt : x.geometry(windows.last());
                     icon = folderWindow ? iconCentre(x.screen(), *folderWindow) : std::nullopt;
                     return icon.has_value();
                 },
                 60000),
             qPrintable(QStringLiteral("no movie icon in the file manager; ") + logText()));

    x.click(*icon, 1, 2);

    // Zorvane Play opens the movie: its window shows the stage, and the
    // rectangle on it.
    quint64 player = 0;
    std::optional<QRect> inside;
    QVERIFY2(Session::waitFor(
                 [&] {
                     const QList<quint64> windows = x.windowsNamed(QStringLiteral("movie\\.swf - Zorvane Play"));
                     player = windows.isEmpty() ? 0 : windows.last();
                     inside = player ? x.geometry(player) : std::nullopt;
                     return inside && countNear(x.screen(), *inside, kStage) > inside->width() * inside->height() / 4;
                 },
                 90000),
             qPrintable(QStringLiteral("no Zorvane Play window with the movie; ") + logText()));
    QVERIFY(countNear(x.screen(), *inside, kRect) > 100);

    if (const std::optional<QString> pid = x.xdotool({QStringLiteral("getwindowpid"), QString::number(player)}))
        ::kill(pid->toInt(), SIGTERM);
    stop(fileManager);
}

QTEST_GUILESS_MAIN(TstX11FileManager)
#include "tst_x11filemanager.moc"
