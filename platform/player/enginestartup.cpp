/*
 * Adjusts the environment the web engine reads at start-up, and answers once per process whether
 * OpenGL compositing is available here.
 */
#include "platform/player/enginestartup.h"
#include <QByteArray>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQuickWindow>

namespace zv {

void useSoftwareEngineDrawing()
{
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void deferWebAssemblyOptimisation()
{
    constexpr char variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
    QByteArray flags = qgetenv(variable);
    // Any --js-flags already present is left alone; otherwise the tiering flag is appended after a
    // space, so "--foo" becomes "--foo --js-flags=...".
    if (flags.contains("--js-flags"))
        return;
    if (!flags.isEmpty())
        flags += ' ';
    flags += wasmTieringFlag;
    qputenv(variable, flags);
}

bool canComposite()
{
    static const bool can = [] {
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("xcb") && !platform.startsWith(QLatin1String("wayland")))
            return false;
        // A context that can be created is taken as working, without being made current.
        QOpenGLContext context;
        return context.create();
    }();
    return can;
}

bool engineDrawsThroughOpenGL()
{
    return QQuickWindow::graphicsApi() != QSGRendererInterface::Software;
}

} // namespace zv
