#include "capturemain.h"
#include "capturebatch.h"
#include "capturelist.h"
#include "captureoptions.h"
#include "capturelive.h"
#include "zorvane/common/paths.h"
#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>

namespace zv {

namespace {

// The engine the program gave: set once, before any page is read.
LiveEngine* programLiveEngine = nullptr;

// Qt's own warnings (the page engine's set-up as it starts, QtNetwork's notes
// about a reply it ended twice) are not the program's: the command line keeps
// stderr for its own lines, which scripts read, unless ZV_CAPTURE_VERBOSE is set.
void quietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        const QByteArray line = message.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    }
}

// Replaces this process with zorvane-capture-live, from the same folder, with
// the same arguments. Returns only when that fails, with a one-line error.
QString handOverToLiveProgram(char** argv)
{
    const QString program = programFolder() + QStringLiteral("/zorvane-capture-live");
    const QByteArray path = QFile::encodeName(program);
    ::execv(path.constData(), argv);
    return QStringLiteral("--live is not available: %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

std::shared_ptr<Document> openLiveDocument(const QString& page, QString& error)
{
    if (!programLiveEngine) {
        error = QStringLiteral("%1: --live is read by zorvane-capture-live").arg(page);
        return nullptr;
    }
    return programLiveEngine->openDocument(page, error);
}

} // namespace zv

int zv::runCaptureProgram(int argc, char** argv, zv::LiveEngine* liveEngine)
{
    zv::programLiveEngine = liveEngine;
    // Only --live needs the page engine, and with it a GUI application; the
    // rest runs without a display.
    bool live = false;
    for (int i = 1; i < argc; ++i)
        live = live || qstrcmp(argv[i], "--live") == 0;
    // archive plays movies in the player, which runs in the page engine, offscreen.
    const bool archive = argc > 1 && qstrcmp(argv[1], "archive") == 0;
    if (archive && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    live = live || archive;
    if (live && !liveEngine) {
        const QString error = zv::handOverToLiveProgram(argv);
        zv::printCaptureError(error);
        return zv::ExitBadPage;
    }
    if (qEnvironmentVariableIsEmpty("ZV_CAPTURE_VERBOSE"))
        qInstallMessageHandler(quietQtMessages);
    std::unique_ptr<QCoreApplication> app;
    if (live) {
        app = liveEngine->makeApplication(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs(zv::captureUsage, stderr);
        return zv::ExitBadPage;
    }
    const QString command = args.takeFirst();
    if (command == u"-h" || command == u"--help") {
        std::fputs(zv::captureUsage, stdout);
        return zv::ExitOk;
    }
    if (command == u"list" || command == u"download") {
        const std::optional<zv::CaptureOptions> options = zv::parseCaptureOptions(
            command == u"list" ? zv::CaptureCommand::List : zv::CaptureCommand::Download, args);
        return options ? zv::runCapture(*options) : int(zv::ExitBadPage);
    }
    if (command == u"archive") {
        const std::optional<zv::CaptureOptions> options = zv::parseCaptureOptions(zv::CaptureCommand::Archive, args);
        return options ? liveEngine->runArchive(*options) : int(zv::ExitBadPage);
    }
    zv::printCaptureError(QStringLiteral("unknown command %1").arg(command));
    std::fputs(zv::captureUsage, stderr);
    return zv::ExitBadPage;
}
