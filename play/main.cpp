// zorvane-play: plays a saved movie offline, every request it makes answered
// from the archive (or the folder) it was saved in, never from the network.
#include "playresources.h"
#include "playtarget.h"
#include "platform/player/routedplayer.h"
#include "platform/player/ruffleplayer.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <memory>

using namespace zv;

namespace {

// The longest --seconds accepted: one day.
constexpr int kMaxSeconds = 24 * 3600;
constexpr int kListSeconds = 10; // --list-requests without --seconds
const QSize kDefaultSize(550, 400);

void usage()
{
    std::fputs("usage: zorvane-play [--list-requests] [--seconds N] DIR URL\n"
               "       zorvane-play [--list-requests] [--seconds N] FILE.swf\n",
               stderr);
}

struct Options {
    bool list = false;
    int seconds = 0; // 0: until the window is closed
    QStringList positional;
};

// Reads the arguments after the program name. --seconds needs a following value from 1 to 86400;
// as the last argument it falls through to the unknown-option case and fails. A lone "-" counts as
// a positional, and "--" makes all the rest positional. One positional is a movie file; two are an
// archive folder and an address.
std::optional<Options> parse(const QStringList& args)
{
    Options o;
    bool secondsGiven = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--list-requests") {
            o.list = true;
        } else if (a == u"--seconds" && i + 1 < args.size()) {
            bool ok = false;
            o.seconds = args[++i].toInt(&ok);
            if (!ok || o.seconds < 1 || o.seconds > kMaxSeconds)
                return std::nullopt;
            secondsGiven = true;
        } else if (a == u"--") {
            o.positional += args.mid(i + 1);
            break;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return std::nullopt;
        } else {
            o.positional.append(a);
        }
    }
    if (o.positional.isEmpty() || o.positional.size() > 2)
        return std::nullopt;
    // --list-requests alone stops after 10 seconds, so a listing run ends without the window being
    // closed.
    if (o.list && !secondsGiven)
        o.seconds = kListSeconds;
    return o;
}

// A request as a line of the listing: control characters (which an address
// never holds raw) as %XX, so one request stays one line.
QString printable(const QUrl& url)
{
    QString text = url.toString(QUrl::FullyEncoded);
    QString out;
    // Each character below 0x20 and DEL becomes % and two upper-case hex digits: a tab gives %09,
    // an escape %1B.
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    deferWebAssemblyOptimisation();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvane-play"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("zorvane-play")));
    const std::optional<Options> options = parse(QApplication::arguments());
    if (!options) {
        usage();
        // Exit status 2 is for bad arguments, 1 for a target that cannot be found or a movie that
        // did not play, 0 otherwise.
        return 2;
    }
    QString error;
    std::optional<play::PlayTarget> target = options->positional.size() == 2
        ? play::archiveTarget(options->positional[0], options->positional[1], &error)
        : play::fileTarget(options->positional[0], &error);
    if (!target) {
        std::fprintf(stderr, "zorvane-play: %s\n", qPrintable(error));
        return 1;
    }

    // Declared before the player that is built on it, so it outlives the player.
    std::unique_ptr<PlayerResources> resources;
    int movieStatus = -1; // how the movie's own request was answered
    const bool list = options->list;
    const QUrl movie = target->movie;
    // Records the status of the first answer to the movie's own address (exact URL match only), as
    // 404 when missing. With --list-requests it also prints each answer as a status or "missing",
    // then the address, flushing so a reader of the pipe sees each line at once.
    auto observe = [list, movie, &movieStatus](const PlayerRequest& r, const PlayerAnswer& a, bool missing) {
        if (r.url == movie && movieStatus < 0)
            movieStatus = missing ? 404 : a.status;
        if (!list)
            return;
        const QString line = (missing ? QStringLiteral("missing") : QString::number(a.status)) + u' ' + printable(r.url);
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    };
    // An index means the target came from an archive; otherwise only its folder answers. The
    // observer is set before the object is moved into resources.
    if (target->index) {
        auto archive = std::make_unique<play::ArchiveResources>(target->archiveDir, *target->index);
        archive->setObserver(observe);
        resources = std::move(archive);
    } else {
        auto folder = std::make_unique<play::FolderResources>(target->folder);
        folder->setObserver(observe);
        resources = std::move(folder);
    }

    QWidget window;
    const QString name = QFileInfo(movie.path()).fileName();
    // A movie address whose path ends in a slash gives an empty name and the bare title.
    window.setWindowTitle(name.isEmpty() ? QStringLiteral("Zorvane Play") : name + QStringLiteral(" - Zorvane Play"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    RoutedPlayer player(*resources, &window);
    layout->addWidget(player.widget());
    // The stage size from the header or the index when one was found, else 550 by 400.
    const QSize size = target->size.isValid() ? target->size : kDefaultSize;
    window.resize(size);
    window.show();

    QElapsedTimer clock;
    clock.start();
    bool failed = false;
    // Timing goes to stderr only when ZV_PLAY_TIMING is set, measured from just before play is
    // called.
    QObject::connect(&player, &RoutedPlayer::firstFrame, [&clock] {
        if (qEnvironmentVariableIsSet("ZV_PLAY_TIMING"))
            std::fprintf(stderr, "zorvane-play: first frame after %lld ms\n", static_cast<long long>(clock.elapsed()));
    });
    QObject::connect(&player, &RoutedPlayer::failedToPlay, [&failed, &movie](const QString& why) {
        failed = true;
        std::fprintf(stderr, "zorvane-play: %s: %s\n", qPrintable(movie.toString()), qPrintable(why));
    });
    player.play(movie, target->flashvars, size);
    // With no --seconds the event loop runs until the window is closed.
    if (options->seconds > 0)
        QTimer::singleShot(options->seconds * 1000, &app, &QApplication::quit);
    app.exec();
    // Only a 2xx first answer to the movie counts; a movie never requested leaves movieStatus at
    // -1 and the run fails.
    const bool played = !failed && movieStatus >= 200 && movieStatus <= 299;
    return played ? 0 : 1;
}
