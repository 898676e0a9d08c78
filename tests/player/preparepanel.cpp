// Readies a player panel as the library's window does (a player, the panel
// prepared, the window shown for a moment) and prints how many OpenGL
// widgets the window then holds. Run on platforms with and without OpenGL
// widgets.
#include "platform/player/ruffleplayer.h"
#include <QApplication>
#include <QOpenGLWidget>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QWidget window;
    window.resize(240, 160);
    auto* panel = new QWidget(&window);
    panel->setGeometry(0, 0, 200, 120);
    zv::RufflePlayerFactory factory;
    auto player = factory.create(panel);
    player->setWidth(200);
    player->setHeight(120);
    player->setVisible(true);
    factory.prepare(panel);
    window.show();
    QTimer::singleShot(1500, &app, &QApplication::quit);
    app.exec();
    std::printf("%d\n", int(window.findChildren<QOpenGLWidget*>().size()));
    return 0;
}
