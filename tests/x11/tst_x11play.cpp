// zorvane-play on a real X server: an archive written with the archive
// module, played offline with no server anywhere; the checks read only the
// screen.
#include "library/archive/archive.h"
#include "library/archive/archivefolder.h"
#include "tools/swfgen/swfgen.h"
#include "x11session.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;
using namespace zv::x11;

namespace {

constexpr quint32 kStage = 0x2080C0;
constexpr quint32 kRect = 0xFFC000;
// The movie itself is 320 by 200, but the check on the window's inner geometry expects this size
// from the index record, not from the movie.
const QSize kIndexSize(400, 250); // the page's size for the movie, in the index

// Records one archived response with status 200, stored under the relative path derived from its
// URL. It fails on an empty path, a Failed store or a failed index append; any other store outcome
// is accepted.
bool addResource(archive::ArchiveFolder& folder, const QString& url, const QByteArray& body)
{
    archive::ResourceRecord r;
    r.url = url;
    r.status = 200;
    r.file = archive::relativePathFor(QUrl(url));
    r.bytes = body.size();
    return !r.file.isEmpty() && folder.store(r.file, body).outcome != archive::ArchiveFolder::Stored::Failed
        && folder.appendToIndex(archive::toJsonLine(r), nullptr);
}

} // namespace

class TstX11Play : public QObject {
    Q_OBJECT
private slots:
    void showsFirstFrame();
};

void TstX11Play::showsFirstFrame()
{
    const QString program = qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-play");
    QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));

    // A movie whose rectangle shows only once the variables it loads from
    // beside it have arrived, from the archive.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    archive::ArchiveFolder folder;
    QVERIFY(folder.open(dir.path(), nullptr));
    const QString movie = QStringLiteral("http://site.example/play/movie.swf");
    SwfOptions o;
    o.width = 320;
    o.height = 200;
    o.frames = 24;
    o.background = kStage;
    o.rectColor = kRect;
    o.readVariablesFrom = QStringLiteral("vars.txt");
    o.shownWhen = QStringLiteral("show=yes");
    QVERIFY(addResource(folder, movie, makeSwf(o)));
    // The body must satisfy the movie's shownWhen condition "show=yes", so the rectangle only
    // appears once this resource has been read from the archive.
    QVERIFY(addResource(folder, QStringLiteral("http://site.example/play/vars.txt"), "show=yes"));
    archive::MovieRecord m;
    m.movie = movie;
    m.page = QStringLiteral("http://site.example/play/");
    // Width and height are strings in the record; 400 and 250 here become the expected window
    // size.
    m.width = QString::number(kIndexSize.width());
    m.height = QString::number(kIndexSize.height());
    QVERIFY(folder.appendToIndex(archive::toJsonLine(m), nullptr));

    Session x;
    QString error;
    QVERIFY2(x.start(true, &error), qPrintable(error));
    QProcessEnvironment env = x.environment();
    // The program's log is later searched for "first frame after"; if that text is missing, the
    // reported count is empty and the test still passes.
    env.insert(QStringLiteral("ZV_PLAY_TIMING"), QStringLiteral("1"));
    const QString log = dir.filePath(QStringLiteral("play.log"));
    QElapsedTimer clock;
    clock.start();
    QProcess play;
    play.setProcessEnvironment(env);
    play.setProcessChannelMode(QProcess::MergedChannels);
    play.setStandardOutputFile(log);
    // The player gets only the archive folder and the movie URL, and no server is started, so the
    // movie and vars.txt can come only from the folder.
    play.start(program, {QStringLiteral("--seconds"), QStringLiteral("120"), dir.path(), movie});
    QVERIFY(play.waitForStarted());
    auto logText = [&] {
        QFile f(log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };

    quint64 window = 0;
    // The first wait only finds a window; if the process owns several, the last one listed is
    // used.
    QVERIFY2(Session::waitFor(
                 [&] {
                     const QList<quint64> windows = x.windowsOf(play.processId());
                     window = windows.isEmpty() ? 0 : windows.last();
                     return window != 0;
                 },
                 60000),
             qPrintable(logText()));
    std::optional<QRect> inside;
    // The stage fills the window once the first frame is drawn.
    QVERIFY2(Session::waitFor(
                 [&] {
                     // Geometry is read again on every poll. For 400 by 250 (100000 pixels), more
                     // than 50000 must be close to the stage colour.
                     inside = x.geometry(window);
                     return inside && countNear(x.screen(), *inside, kStage) > inside->width() * inside->height() / 2;
                 },
                 60000),
             qPrintable(logText()));
    // Measured from before the process was started, so program start-up is included.
    const qint64 firstFrameMs = clock.elapsed();
    QCOMPARE(inside->size(), kIndexSize);
    // The variables came from the archive: the rectangle shows.
    QVERIFY2(Session::waitFor([&] { return countNear(x.screen(), *inside, kRect) > 100; }, 20000),
             qPrintable(logText()));
    qInfo("zorvane-play: the first frame on the screen %lld ms after the start; %s", static_cast<long long>(firstFrameMs),
          qPrintable(logText().section(QStringLiteral("first frame after"), 1, 1).section(u'\n', 0, 0).trimmed()
                         .prepend(QStringLiteral("the program's own count: "))));
    // Terminate first, and kill only if the player has not exited within ten seconds.
    play.terminate();
    if (!play.waitForFinished(10000)) {
        play.kill();
        play.waitForFinished(5000);
    }
}

QTEST_GUILESS_MAIN(TstX11Play)
#include "tst_x11play.moc"
