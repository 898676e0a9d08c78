#include "captureclock.h"
#include "capturedownload.h"
#include "capturelist.h"
#include "capturelive.h"
#include <QCoreApplication>
#include <cstdio>
#include <memory>

namespace {

// The page engine reports its set-up on stderr as it starts; the command line
// keeps stderr for its own one-line errors unless ZV_CAPTURE_VERBOSE is set.
void quietEngineMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QByteArray line = message.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
}

constexpr const char* usage =
    "usage: zorvane-capture list [--live] PAGE\n"
    "       zorvane-capture download [--live] PAGE DIR\n"
    "PAGE is an http(s) address, a file address or a path.\n";

} // namespace

int main(int argc, char** argv)
{
    // Only --live needs the page engine, and with it a GUI application; the
    // rest runs without a display.
    bool live = false;
    for (int i = 1; i < argc; ++i)
        live = live || qstrcmp(argv[i], "--live") == 0;
    if (live && !zv::liveEngineInProcess()) {
        const QString error = zv::handOverToLiveProgram(argv);
        std::fprintf(stderr, "zorvane-capture: %s\n", error.toUtf8().constData());
        return zv::ExitBadPage;
    }
    std::unique_ptr<QCoreApplication> app;
    if (live) {
        if (qEnvironmentVariableIsEmpty("ZV_CAPTURE_VERBOSE"))
            qInstallMessageHandler(quietEngineMessages);
        app = zv::makeLiveApplication(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(usage, stderr);
        return zv::ExitBadPage;
    }
    const QString command = args.takeFirst();
    if (command == u"-h" || command == u"--help") {
        std::fputs(usage, stdout);
        return zv::ExitOk;
    }
    if (command == u"list") {
        const zv::CaptureClock clock;
        return zv::captureList(args, clock);
    }
    if (command == u"download")
        return zv::captureDownload(args);
    std::fprintf(stderr, "zorvane-capture: unknown command %s\n%s", qPrintable(command), usage);
    return zv::ExitBadPage;
}
