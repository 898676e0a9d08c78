// zv-bench-wasmtier: what V8's tiers cost a busy WebAssembly function in this
// engine. Loads page.html (beside the source, or the path given), which calls
// one function 60 times, and prints each call's milliseconds: the first calls
// run baseline code, the later ones optimised code once V8 has optimised it.
// Compare engine settings through QTWEBENGINE_CHROMIUM_FLAGS, e.g.
//   zv-bench-wasmtier
//   QTWEBENGINE_CHROMIUM_FLAGS=--js-flags=--liftoff-only zv-bench-wasmtier
// The programs' own setting (deferWebAssemblyOptimisation) applies unless
// the variable already holds a --js-flags.
#include "platform/player/ruffleplayer.h"
#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <cstdio>
#include <unistd.h>

namespace {

class ResultPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override
    {
        if (!message.startsWith(QLatin1String("RESULT ")))
            return;
        std::printf("%s\n", qPrintable(message.mid(7)));
        QApplication::exit(message.contains(QLatin1String("error")) ? 1 : 0);
    }
};

} // namespace

int main(int argc, char** argv)
{
    zv::deferWebAssemblyOptimisation();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // nothing is shown
    // The engine refuses to start its sandbox as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    const QString page = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ZV_WASMTIER_PAGE);
    std::printf("engine flags: %s\n", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").constData());
    ResultPage results;
    results.load(QUrl::fromLocalFile(page));
    QTimer::singleShot(60000, [] {
        std::fputs("zv-bench-wasmtier: no result in 60 s\n", stderr);
        QApplication::exit(2);
    });
    return app.exec();
}
