// zv-bench-startup PAGE [RUNS]
// The start-up of the capture window, timed inside one process with the
// library's real units: the entry object's Zorvane method is called over a
// browser window whose document is PAGE read into a static document (the
// parse is inside the timing), and the time runs until the first turn of the
// event loop after the start-up scan has filled the list. Prints, per run and
// as the median: the whole time, and the part from the start of the scan.
// The window's 100 ms start-up timer is part of the whole.
#include "library/core/mflashdefdll.h"
#include "library/entry/zorvane.h"
#include "fakes/fakeshell.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/clock/systemclock.h"
#include "platform/htmldocument/staticdocument.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstdio>

using namespace zv;

// The browser as the entry object meets it: one browser window in front,
// showing the page, with the page's document.
constexpr WindowHandle kPageWindow = 42;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: zv-bench-startup PAGE [RUNS]\n");
        return 2;
    }
    const QString pagePath = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const QString pageUrl = QUrl::fromLocalFile(pagePath).toString();

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    RegistryHive hive(home.filePath(QStringLiteral("hive.reg")));
    RegistrySettings settings(hive);
    test::ScriptedMessageBoxes messages;
    test::FakeForeground desktop;
    desktop.foreground = kPageWindow;
    test::FakeBrowserAutomation browser;
    SystemClock clock;
    test::ScriptedFolderChooser folders;
    QtTransfer transfer;
    // No preview: the timing is the window's and the scan's, not an engine's.
    const WindowPorts ports{settings, messages, clock, folders, desktop, transfer};

    QList<double> totals, scans;
    int rows = -1;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer whole;
        qint64 scanStart = -1;
        qint64 shown = -1;
        bool hooked = false;

        // Finds the window as soon as it is up and watches its scan.
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* window = qobject_cast<frmZorvaneDLL*>(QApplication::activeModalWidget());
            if (!window || hooked)
                return;
            hooked = true;
            watch.stop();
            QObject::connect(window, &frmZorvaneDLL::scanStarting, window, [&, window] {
                scanStart = whole.nsecsElapsed();
                // Runs at the first turn of the event loop after the scan.
                QTimer::singleShot(0, window, [&, window] {
                    shown = whole.nsecsElapsed();
                    rows = window->lsvFlashUrl->topLevelItemCount();
                    window->close();
                });
            });
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget())
                w->close();
        });
        guard.start(20000);
        watch.start();

        whole.start();
        QFile file(pagePath);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[1]);
            return 1;
        }
        auto document = std::make_shared<StaticDocument>(file.readAll(), pageUrl);
        browser.windows = {{QStringLiteral("/opt/zorvane/iexplore"), kPageWindow, pageUrl, document}};
        {
            LibraryState state(home.path());
            Zorvane entry(state, ports, browser);
            entry.callZorvane(pageUrl, QStringLiteral("demo"));
        }
        guard.stop();
        if (shown < 0 || scanStart < 0) {
            std::fprintf(stderr, "run %d: the window did not show a scan\n", run + 1);
            return 1;
        }
        totals << shown / 1e6;
        scans << (shown - scanStart) / 1e6;
        std::printf("run %d: %.1f ms to the list (%.2f ms from the start of the scan), %d rows\n", run + 1,
                    totals.last(), scans.last(), rows);
    }
    std::sort(totals.begin(), totals.end());
    std::sort(scans.begin(), scans.end());
    std::printf("median: %.1f ms to the list, %.2f ms from the start of the scan, %d rows\n",
                totals[totals.size() / 2], scans[scans.size() / 2], rows);
    return rows > 0 ? 0 : 1;
}
