#include "captureclock.h"
#include "capturedownload.h"
#include "capturelist.h"
#include <QCoreApplication>
#include <cstdio>

namespace {

constexpr const char* usage =
    "usage: zorvane-capture list [--live] PAGE\n"
    "       zorvane-capture download [--live] PAGE DIR\n"
    "PAGE is an http(s) address, a file address or a path.\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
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
