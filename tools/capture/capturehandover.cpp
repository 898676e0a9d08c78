// The page engine's part of zorvane-capture as the plain program has it: no
// engine in this process; --live runs zorvane-capture-live instead.
#include "capturelive.h"
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zv {

namespace {

// The folder of this program, read before any application object exists.
QString programFolder()
{
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

} // namespace

bool liveEngineInProcess()
{
    return false;
}

QString handOverToLiveProgram(char** argv)
{
    const QString program = programFolder() + QStringLiteral("/zorvane-capture-live");
    const QByteArray path = QFile::encodeName(program);
    ::execv(path.constData(), argv);
    return QStringLiteral("--live is not available: %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno)));
}

std::unique_ptr<QCoreApplication> makeLiveApplication(int& argc, char** argv)
{
    return std::make_unique<QCoreApplication>(argc, argv);
}

std::shared_ptr<Document> openLiveDocument(const QString& page, QString& error)
{
    error = QStringLiteral("%1: --live is read by zorvane-capture-live").arg(page);
    return nullptr;
}

} // namespace zv
