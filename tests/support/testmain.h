#pragma once
#include "support/privatebus.h"
#include <QApplication>
#include <QTest>
#include <cstdio>

// main() of a test program that needs its own session bus: the bus comes up
// before the application, so nothing can reach the shared one first.
#define ZV_TEST_MAIN_PRIVATE_BUS(TestClass)                                                  \
    int main(int argc, char** argv)                                                          \
    {                                                                                        \
        zv::test::PrivateBus bus;                                                            \
        if (!bus.isRunning()) {                                                              \
            std::fprintf(stderr, "no private bus: %s\n", qPrintable(bus.errorString()));     \
            return 1;                                                                        \
        }                                                                                    \
        QApplication app(argc, argv);                                                        \
        TestClass test;                                                                      \
        QTEST_SET_MAIN_SOURCE_PATH                                                           \
        return QTest::qExec(&test, argc, argv);                                              \
    }
