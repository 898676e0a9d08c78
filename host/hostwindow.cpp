#include "hostwindow.h"
#include "platform/browser/ruffleassets.h"
#include "capturelog.h"
#include "library/core/mflashdefdll.h"
#include "platform/desktop/desktoppublisher.h"
#include "detachedprocess.h"
#include "library/entry/pageentry.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/htmldocument/staticdocument.h"
#include "platform/player/ruffleplayer.h"
#include "platform/windowstandins.h"
#include "zorvane/common/runtimeerror.h"
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <unistd.h>

namespace zv {

namespace {

QByteArray answerJson(const QJsonObject& answer)
{
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

QByteArray failure(const QString& error)
{
    return answerJson({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}});
}

} // namespace

int showCaptureWindow(const CapturedPage& page, const QString& program, int& answerFd)
{
    // The engine refuses to start its sandbox as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    registerRuffleScheme();
    deferWebAssemblyOptimisation();
    // The browser's arguments (its extension's origin) are not for Qt.
    int qtArgc = 1;
    char name[] = "zorvane-host";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName(QStringLiteral("zorvane-host"));

    WindowStandIns standIns;
    DesktopPublisher publisher;

    const QString logPath = qEnvironmentVariable("ZORVANE_HOST_LOG");
    bool answered = false;
    auto answer = [&](const QByteArray& json) {
        if (answered)
            return;
        answered = true;
        sendAnswer(answerFd, json);
    };
    auto listFilled = [&](const frmZorvaneDLL& window) {
        const QList<MovieRow> rows = window.movieRows();
        if (!logPath.isEmpty() && !appendCaptureLog(logPath, captureLogLine(page.url, page.title, rows))) {
            answer(failure(QStringLiteral("the capture could not be written to %1").arg(logPath)));
            return;
        }
        answer(answerJson({{QStringLiteral("ok"), true}, {QStringLiteral("rows"), int(rows.size())}}));
    };

    auto document = std::make_shared<StaticDocument>(documentMarkup(page), page.url,
                                                     QStringLiteral("text/html; charset=utf-8"));
    LibraryState state(libraryFolder());
    PageEntry entry(state, standIns.ports());
    try {
        entry.callZorvaneOnPage(page.url, page.title, document, program, [&](frmZorvaneDLL& window) {
            // After the window's own handler: the start-up scan has filled
            // the list by then.
            QObject::connect(window.tmFlash, &QTimer::timeout, &window, [&window, &listFilled, &answered] {
                if (!answered)
                    listFilled(window);
            });
        });
    } catch (const RuntimeError& e) {
        answer(failure(e.message()));
    }
    answer(failure(QStringLiteral("the Zorvane window closed before it listed the page")));
    return 0;
}

} // namespace zv
