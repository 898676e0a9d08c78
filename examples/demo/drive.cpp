// zv-demo-drive: plays the person on the road of one capture, offscreen, in
// one process. It is the browser (a window on the page, the page's context
// menu, the library loaded into this process as the menu page asks) and the
// person (the clicks, the typing, the answers to the boxes), and saves a
// screenshot of each step.
//   zv-demo-drive URL [--shots DIR] [--target DIR] ...
// Exits 0 when every movie it downloaded arrived in the target folder as a
// Flash file, 1 when a step or a file failed (the message says which), 2 on
// bad options, 3 when the whole road took too long.
#include "platform/browser/browserautomation.h"
#include "platform/browser/ruffleassets.h"
#include "browser/browsersession.h"
#include "driveroad.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void leave(int code)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // A failed step can leave modal windows and the menu page's call on the
    // stack: end here rather than unwind through them.
    ::_exit(code);
}

// Ends the program should the whole road hang, wherever the GUI thread is.
void startWatchdog(int seconds)
{
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "zv-demo-drive: FAILED: the road took more than %d s\n", seconds);
        leave(3);
    }).detach();
}

// Prints each expected file's state; true when all arrived as Flash files.
bool reportFiles(const QString& target, const QString& how, const QStringList& names)
{
    bool all = true;
    for (const QString& name : names) {
        const QString path = QDir(target).filePath(name);
        const QFileInfo info(path);
        if (!info.isFile()) {
            std::fprintf(stderr, "zv-demo-drive: missing (%s): %s\n", qPrintable(how), qPrintable(path));
            all = false;
        } else if (!zv::drive::isSwfFile(path)) {
            std::fprintf(stderr, "zv-demo-drive: not a Flash movie (%s): %s\n", qPrintable(how), qPrintable(path));
            all = false;
        } else {
            std::printf("zv-demo-drive: arrived (%s): %s, %lld bytes\n", qPrintable(how), qPrintable(path),
                        static_cast<long long>(info.size()));
        }
    }
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    zv::registerRuffleScheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zv-demo-drive"));
    // The page's console is not the road's.
    QLoggingCategory::setFilterRules(QStringLiteral("js=false\nqt.webenginecontext=false"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Walks the road of one capture on a page, offscreen: the context-menu entry, the main window, the scan, "
        "a preview, a new favorite for the target folder, a direct download of two movies and a hand-off of "
        "two others to the running download manager."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("The page to capture from."));
    const QCommandLineOption shotsOption(QStringLiteral("shots"), QStringLiteral("Save a screenshot of each step here."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption targetOption(QStringLiteral("target"),
                                          QStringLiteral("The new favorite's folder, where the movies go."),
                                          QStringLiteral("DIR"));
    const QCommandLineOption browserOption(
        QStringLiteral("browser"),
        QStringLiteral("The browser program this window stands for (default: iexplore beside this program)."),
        QStringLiteral("PROGRAM"));
    const QCommandLineOption entryOption(QStringLiteral("entry"), QStringLiteral("The context-menu entry to choose."),
                                         QStringLiteral("NAME"), QStringLiteral("Zorvane下载Flash"));
    const QCommandLineOption favoriteOption(QStringLiteral("favorite"), QStringLiteral("The new favorite's name."),
                                            QStringLiteral("NAME"), QStringLiteral("演示收藏"));
    const QCommandLineOption noDirectOption(QStringLiteral("no-direct"), QStringLiteral("Skip the direct download."));
    const QCommandLineOption handoffOption(
        QStringLiteral("handoff"),
        QStringLiteral("The download manager to hand two movies to: netants, flashget or none (default netants)."),
        QStringLiteral("TOOL"), QStringLiteral("netants"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
                                           QStringLiteral("Give up after this many seconds (default 170)."),
                                           QStringLiteral("SECONDS"), QStringLiteral("170"));
    parser.addOptions({shotsOption, targetOption, browserOption, entryOption, favoriteOption, noDirectOption,
                       handoffOption, timeoutOption});
    parser.process(app);

    if (parser.positionalArguments().size() != 1 || parser.positionalArguments().first().isEmpty()
        || !parser.isSet(targetOption)) {
        std::fprintf(stderr, "usage: zv-demo-drive URL --target DIR [--shots DIR] (see --help)\n");
        return 2;
    }
    const QString handoff = parser.value(handoffOption).toLower();
    const QStringList tools = {QStringLiteral("netants"), QStringLiteral("flashget"), QStringLiteral("none")};
    if (!tools.contains(handoff)) {
        std::fprintf(stderr, "zv-demo-drive: --handoff wants netants, flashget or none\n");
        return 2;
    }
    startWatchdog(qMax(10, parser.value(timeoutOption).toInt()));

    zv::drive::RoadOptions options;
    options.menuEntry = parser.value(entryOption);
    options.favoriteName = parser.value(favoriteOption);
    options.targetDir = QFileInfo(parser.value(targetOption)).absoluteFilePath();
    options.shotsDir = parser.isSet(shotsOption) ? QFileInfo(parser.value(shotsOption)).absoluteFilePath() : QString();
    options.direct = !parser.isSet(noDirectOption);
    options.handoffTool = handoff == QLatin1String("none") ? -1 : int(tools.indexOf(handoff));
    for (const QString& dir : {options.targetDir, options.shotsDir}) {
        if (!dir.isEmpty() && !QDir().mkpath(dir)) {
            std::fprintf(stderr, "zv-demo-drive: cannot make the folder %s\n", qPrintable(dir));
            return 2;
        }
    }
    const QString browserProgram = parser.isSet(browserOption)
        ? QFileInfo(parser.value(browserOption)).absoluteFilePath()
        : zv::browserProgramIn(QCoreApplication::applicationDirPath());

    // What the browser program builds, standing for that program.
    zv::BrowserSession session(browserProgram, QStringLiteral("zv-demo-drive"));
    if (!session.desktopPublished() || !session.windowsPublished()) {
        std::fprintf(stderr, "zv-demo-drive: the session bus is not usable; run under dbus-run-session\n");
        return 1;
    }
    auto* window = session.showWindow(zv::BrowserMainWindow::urlFromInput(parser.positionalArguments().first()));

    zv::drive::Road road(window, options);
    QObject::connect(&road, &zv::drive::Road::finished, &app, [&](bool ok, const QString& message) {
        for (const QString& note : road.notes())
            std::printf("zv-demo-drive: note: %s\n", qPrintable(note));
        const bool direct = reportFiles(options.targetDir, QStringLiteral("direct download"), road.directFiles());
        const bool handed = reportFiles(options.targetDir, QStringLiteral("hand-off"), road.handoffFiles());
        if (!ok) {
            std::fprintf(stderr, "zv-demo-drive: FAILED: %s\n", qPrintable(message));
            leave(1);
        }
        if (!direct || !handed) {
            std::fprintf(stderr, "zv-demo-drive: FAILED: not every movie arrived in %s\n",
                         qPrintable(options.targetDir));
            leave(1);
        }
        std::printf("zv-demo-drive: done: %lld movies in %s, %lld screenshots\n",
                    static_cast<long long>(road.directFiles().size() + road.handoffFiles().size()),
                    qPrintable(options.targetDir), static_cast<long long>(road.shots().size()));
        QCoreApplication::exit(0);
    });
    QTimer::singleShot(0, &road, &zv::drive::Road::start);
    const int code = app.exec();
    delete window;
    // The engine's profile goes with the application, after its pages.
    leave(code);
}
