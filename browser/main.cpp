// iexplore: the browser stand-in. Each process shows one window; further
// addresses on the command line, and pages that ask for a new window, start
// further processes.
#include "browser/browserautomation.h"
#include "browser/profilecookies.h"
#include "browserobjects.h"
#include "browsermainwindow.h"
#include "browser/ruffleassets.h"
#include "windowservice.h"
#include "player/ruffleplayer.h"
#include "desktop/desktoppublisher.h"
#include "userentry.h"
#include "qtui/qtmessageboxes.h"
#include "registry/registryhive.h"
#include <QApplication>
#include <QCommandLineParser>
#include <QDBusConnection>
#include <QProcess>
#include <QWebEngineProfile>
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
    zv::RegistryHive registry;
    // A user's first start: the class and the menu entry, when missing.
    for (const QString& error : zv::prepareUserEntry(registry, QCoreApplication::applicationDirPath()).errors)
        std::fprintf(stderr, "iexplore: %s\n", qPrintable(error));
    zv::QtMessageBoxes messages;
    zv::BrowserAutomationStandIn automation(program);

    // Off the record: every window is a process of its own, and processes
    // must not contend for one profile folder.
    auto* profile = new QWebEngineProfile(&app);
    // Followed from the start: the library's downloads send the page's
    // cookies, and an off-the-record store tells them only as they change.
    zv::ProfileCookies::of(profile);
    QString playerError;
    if (!zv::preparePlayerProfile(profile, &playerError))
        std::fprintf(stderr, "iexplore: Flash content will not play: %s\n", qPrintable(playerError));

    zv::DesktopPublisher desktop;
    zv::BrowserWindowService service(QDBusConnection::sessionBus(),
                                     [&desktop](QWidget* window) { return desktop.handleFor(window); });
    if (!service.isPublished())
        std::fprintf(stderr, "iexplore: the window is not on the session bus; other programs will not find it\n");

    auto openWindow = [program](const QUrl& url) {
        QProcess::startDetached(program, {url.toString(QUrl::FullyEncoded)});
    };

    QStringList addresses = parser.positionalArguments();
    if (addresses.isEmpty())
        addresses << QStringLiteral("about:blank");
    for (int i = 1; i < addresses.size(); ++i)
        openWindow(zv::BrowserMainWindow::urlFromInput(addresses.at(i)));

    zv::BrowserEnvironment env;
    env.registry = &registry;
    env.messages = &messages;
    env.objects = zv::browserObjectFactory(registry, automation);
    env.profile = profile;
    env.openWindow = openWindow;
    auto* window = new zv::BrowserMainWindow(env);
    service.addWindow(window);
    window->navigate(zv::BrowserMainWindow::urlFromInput(addresses.first()));
    window->show();
    window->activateWindow();
    const int code = app.exec();
    return code;
}
