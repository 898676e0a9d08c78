// iexplore: the browser stand-in. Each process shows one window; further
// addresses on the command line, and pages that ask for a new window, start
// further processes.
#include "platform/browser/ruffleassets.h"
#include "browsersession.h"
#include "platform/player/ruffleplayer.h"
#include "platform/objectmodel/userentry.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QProcess>
#include <cstdio>

int main(int argc, char** argv)
{
    zv::registerRuffleScheme();
    // The library's main window shows engine views beside the browser's.
    zv::useSoftwareEngineDrawing();
    zv::deferWebAssemblyOptimisation();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("iexplore"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Shows web pages, one window per process."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("address"), QStringLiteral("http(s) or file address, or a path"),
                                 QStringLiteral("[address...]"));
    parser.process(app);

    const QString program = QCoreApplication::applicationFilePath();
    zv::BrowserSession session(program, QStringLiteral("iexplore"));
    // A user's first start: the class and the menu entry, when missing.
    for (const QString& error : zv::prepareUserEntry(session.registry(), QCoreApplication::applicationDirPath()).errors)
        std::fprintf(stderr, "iexplore: %s\n", qPrintable(error));
    if (!session.windowsPublished())
        std::fprintf(stderr, "iexplore: the window is not on the session bus; other programs will not find it\n");

    auto openWindow = [program](const QUrl& url) {
        QProcess::startDetached(program, {url.toString(QUrl::FullyEncoded)});
    };

    QStringList addresses = parser.positionalArguments();
    if (addresses.isEmpty())
        addresses << QStringLiteral("about:blank");
    for (int i = 1; i < addresses.size(); ++i)
        openWindow(zv::BrowserMainWindow::urlFromInput(addresses.at(i)));

    session.showWindow(zv::BrowserMainWindow::urlFromInput(addresses.first()), openWindow);
    const int code = app.exec();
    return code;
}
