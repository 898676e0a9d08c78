// Opens one window per title and publishes them on the desktop. Titles come
// from the arguments, or, for a start without arguments, from
// ZV_HELPER_TITLES ("|" between titles). Prints "ready H1 H2 ..." once
// published and "activated H" for each activation. Ends after
// ZV_HELPER_LIFETIME_MS (default 60 s) so that it never lingers. With
// ZV_HELPER_BUSY_MS, its GUI thread is busy for that long right after ready.
#include "platform/desktop/desktoppublisher.h"
#include <QApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QStringList titles = app.arguments().mid(1);
    if (titles.isEmpty())
        titles = qEnvironmentVariable("ZV_HELPER_TITLES").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const int lifetime = qEnvironmentVariableIsSet("ZV_HELPER_LIFETIME_MS")
                             ? qEnvironmentVariableIntValue("ZV_HELPER_LIFETIME_MS")
                             : 60000;

    zv::DesktopPublisher publisher;
    if (!publisher.isPublished()) {
        std::fputs("not published\n", stderr);
        return 2;
    }
    QObject::connect(&publisher, &zv::DesktopPublisher::windowActivated, [](zv::WindowHandle handle) {
        std::printf("activated %lld\n", static_cast<long long>(handle));
        std::fflush(stdout);
    });

    std::vector<std::unique_ptr<QWidget>> windows;
    QString ready = QStringLiteral("ready");
    for (const QString& title : titles) {
        auto window = std::make_unique<QWidget>();
        window->setWindowTitle(title);
        window->resize(200, 100);
        window->show();
        ready += QLatin1Char(' ') + QString::number(publisher.handleFor(window.get()));
        windows.push_back(std::move(window));
    }
    // Let the show-time activations happen before saying ready, so that a
    // test's own activations come after them.
    QApplication::processEvents();
    QApplication::processEvents();
    std::printf("%s\n", qPrintable(ready));
    std::fflush(stdout);
    if (const int busy = qEnvironmentVariableIntValue("ZV_HELPER_BUSY_MS"); busy > 0) {
        QThread::msleep(static_cast<unsigned long>(busy));
        std::printf("idle\n");
        std::fflush(stdout);
    }
    QTimer::singleShot(lifetime, &app, &QCoreApplication::quit);
    return app.exec();
}
