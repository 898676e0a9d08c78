// zorvane-aria2: the download manager for Zorvane's hand-off to NetAnts and
// FlashGet, on aria2.
#include "tools/aria2rpc/aria2secret.h"
#include "tools/ddearia2/aria2manager.h"
#include "zorvane/common/lineescape.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connected socket pair: the signal handler writes one byte into end 1, and a QSocketNotifier on
// end 0 turns that byte into app.quit() on the event loop; both ends stay -1 when quitOnSignals
// could not create the pair.
int signalPipe[2] = {-1, -1};

// Does nothing but write(), which may be called from a signal handler, whereas quitting the
// application has to wait for the event loop; the result is ignored because a handler has nothing
// useful to do when the write fails.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop, so that the aria2 we started is
// shut down cleanly.
void quitOnSignals(QCoreApplication& app)
{
    // When the pair cannot be made, no handler is installed, and SIGINT and SIGTERM keep their
    // default action of ending the process at once, without the manager's stop().
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // Reading the byte empties the socket, so the notifier does not fire again for the same
    // signal; quit() makes app.exec() return so that main goes on to manager.stop().
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// What aria2, a DDE client or an answer put in a line, with its control
// characters percent-encoded.
QByteArray shown(const QString& text)
{
    return zv::escapeControls(text);
}

// The --help text; it sets out the options, the sources of the secret and how to run aria2 for use
// with this program.
const char* const description =
    "Download manager for Zorvane's hand-off: serves the DDE topics\n"
    "NETANTS|WWW_OPENURL and FLASHGET|WWW_OPENURL on the session bus and\n"
    "hands every movie to aria2 (aria2.addUri over its JSON-RPC interface).\n"
    "\n"
    "Choose NetAnts or FlashGet as the download method in Zorvane and keep this\n"
    "program running: each submitted movie is saved by aria2 into the\n"
    "favorite's folder, under its name for NetAnts and under the name in its\n"
    "address for FlashGet (a later movie of that name for that folder as\n"
    "m-2.swf, m-3.swf ...; a file already there is never replaced).\n"
    "\n"
    "aria2: when nothing answers on 127.0.0.1:PORT, this program starts\n"
    "ARIA2C itself with its JSON-RPC interface on 127.0.0.1 only and a fresh\n"
    "random secret, and ends it on exit. To use an aria2 of your own, start it\n"
    "with\n"
    "  aria2c --enable-rpc --rpc-listen-port=PORT --rpc-secret=SECRET\n"
    "and give the same --rpc-port and its secret here. Debian: apt-get\n"
    "install aria2.\n"
    "\n"
    "An aria2 on another machine (a download machine): start it there with\n"
    "  aria2c --enable-rpc --rpc-listen-all --rpc-secret=SECRET\n"
    "and give --rpc-url http://HOST:6800/jsonrpc here; nothing is started\n"
    "then. The folders in the hand-off are the folders of this machine, so\n"
    "they must name the same place on the download machine (a shared folder).\n"
    "\n"
    "The secret: the first found of --rpc-secret, --rpc-secret-file and the\n"
    "variable ZORVANE_ARIA2_SECRET. A value given with --rpc-secret can be read\n"
    "by every user of the machine in the process list; a file (readable by\n"
    "you only) or the variable cannot.";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zorvane-aria2"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(description));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("rpc-port"),
                                        QStringLiteral("aria2's JSON-RPC port on 127.0.0.1 (default 6800)."),
                                        QStringLiteral("PORT"), QStringLiteral("6800"));
    const QCommandLineOption urlOption(
        QStringLiteral("rpc-url"),
        QStringLiteral("aria2's JSON-RPC address, on this machine or another (http://HOST:PORT/jsonrpc); "
                       "aria2 is not started then."),
        QStringLiteral("URL"));
    const QCommandLineOption secretOption(
        QStringLiteral("rpc-secret"),
        QStringLiteral("Secret of a running aria2 (visible in the process list; default: --rpc-secret-file, "
                       "else the variable ZORVANE_ARIA2_SECRET; for an aria2 started here, a random one)."),
        QStringLiteral("SECRET"));
    const QCommandLineOption secretFileOption(QStringLiteral("rpc-secret-file"),
                                              QStringLiteral("A file whose one line is the secret of a running aria2."),
                                              QStringLiteral("FILE"));
    const QCommandLineOption aria2cOption(QStringLiteral("aria2c"),
                                          QStringLiteral("The aria2 program to start (default aria2c)."),
                                          QStringLiteral("ARIA2C"), QStringLiteral("aria2c"));
    parser.addOptions({portOption, urlOption, secretOption, secretFileOption, aria2cOption});
    parser.process(app);

    // toUInt accepts any unsigned number, so 0 and values above 65535 (for example 70000) are
    // refused here, before the cast to quint16; bad arguments exit with 2, a failed start with 1.
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port == 0 || port > 65535) {
        std::fprintf(stderr, "zorvane-aria2: --rpc-port wants a port number, not \"%s\"\n",
                     qPrintable(parser.value(portOption)));
        return 2;
    }

    zv::aria2::Aria2Manager::Options options;
    options.port = static_cast<quint16>(port);
    if (parser.isSet(urlOption)) {
        // isSet is true only for an option given on the command line, so the default 6800 never
        // conflicts with --rpc-url; options.port keeps 6800 then.
        if (parser.isSet(portOption)) {
            std::fputs("zorvane-aria2: give either --rpc-url or --rpc-port, not both\n", stderr);
            return 2;
        }
        options.rpcUrl = QUrl(parser.value(urlOption));
        if (!zv::aria2::Aria2Rpc::isEndpoint(options.rpcUrl)) {
            std::fprintf(stderr, "zorvane-aria2: --rpc-url wants an http(s) address, not \"%s\"\n",
                         qPrintable(parser.value(urlOption)));
            return 2;
        }
    }
    QString secretError;
    // Each source is passed only when its option was given; a nullopt result means the choice
    // failed, and secretError says why.
    const std::optional<QString> secret = zv::aria2::chooseSecret(
        parser.isSet(secretOption) ? std::optional<QString>(parser.value(secretOption)) : std::nullopt,
        parser.isSet(secretFileOption) ? std::optional<QString>(parser.value(secretFileOption)) : std::nullopt,
        QStringLiteral("--rpc-secret-file"), secretError);
    if (!secret) {
        std::fprintf(stderr, "zorvane-aria2: %s\n", qPrintable(secretError));
        return 2;
    }
    options.secret = *secret;
    options.aria2c = parser.value(aria2cOption);

    // Installed before start(), so from then on a signal writes its byte into the socket instead
    // of ending the process, and the loop quits once the notifier sees the byte.
    quitOnSignals(app);
    zv::aria2::Aria2Manager manager(options);
    // Each hand-over is one line on stdout, flushed at once so that a reader on a pipe, where
    // stdout is fully buffered, sees it without waiting; every string passes through shown first.
    QObject::connect(&manager, &zv::aria2::Aria2Manager::added,
                     [](const QString& gid, const QString& url, const QString& dir, const QString& out) {
                         std::printf("added %s: %s -> %s%s\n", shown(gid).constData(), shown(url).constData(),
                                     shown(dir).constData(), shown(out).constData());
                         std::fflush(stdout);
                     });
    QObject::connect(&manager, &zv::aria2::Aria2Manager::refused, [](const QString& item, const QString& reason) {
        std::fprintf(stderr, "zorvane-aria2: refused \"%s\": %s\n", shown(item).constData(), shown(reason).constData());
    });
    if (!manager.start()) {
        std::fprintf(stderr, "zorvane-aria2: %s\n", shown(manager.errorString()).constData());
        return 1;
    }
    // The first line tells where aria2 is: for a local one, whether it was started here or found
    // running; for --rpc-url, the address as given.
    if (options.rpcUrl.isEmpty())
        std::printf("zorvane-aria2: serving NETANTS|WWW_OPENURL and FLASHGET|WWW_OPENURL; aria2 on 127.0.0.1:%u (%s)\n",
                    port, manager.startedAria2() ? "started here" : "already running");
    else
        std::printf("zorvane-aria2: serving NETANTS|WWW_OPENURL and FLASHGET|WWW_OPENURL; aria2 at %s\n",
                    shown(options.rpcUrl.toDisplayString()).constData());
    std::fflush(stdout);
    // exec returns after a signal's quit(); stop then releases the DDE names and ends an aria2
    // this program started, before the manager is destroyed.
    const int code = app.exec();
    manager.stop();
    return code;
}
