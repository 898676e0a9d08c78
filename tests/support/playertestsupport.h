#pragma once
#include <QColor>
#include <QImage>
#include <QString>
#include <QApplication>
#include <QTest>

class QWidget;

namespace zv::test {

// How many pixels of img are within a small distance of colour.
int pixelsNear(const QImage& img, QColor colour, int tolerance = 40);

// True when every pixel of img has the same colour (or img is empty).
bool isUniform(const QImage& img);

// Resident memory in kB: of this process (VmRSS of /proc/self/status), and
// of this process together with all its descendants (the engine's helper
// processes).
qint64 selfRssKb();
qint64 treeRssKb();

// Engine flags for headless runs: no GPU, and no sandbox under root.
void prepareEngineEnvironment();

} // namespace zv::test

// main() of a test program whose players share their engine's graphics
// context: the engine's environment set and the sharing asked for before
// the application.
#define ZV_ENGINE_TEST_MAIN(TestClass)                                                       \
    int main(int argc, char** argv)                                                          \
    {                                                                                        \
        zv::test::prepareEngineEnvironment();                                                \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);                          \
        QApplication app(argc, argv);                                                        \
        TestClass test;                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                           \
        return QTest::qExec(&test, argc, argv);                                              \
    }
