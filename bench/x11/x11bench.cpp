// zv-bench-x11: the road on a real display, timed from outside the process.
// On Xvfb with openbox, the installed browser stand-in on the demo page; for
// each of N rounds: right-click -> menu on the screen; entry chosen -> list
// rows on the screen; highlight -> first preview frame of the window (cold)
// and of the next row (warm). Prints each round and the median and worst.
//
// With --host, the way in of the browser extension instead: each round sends
// the demo page's first two movies to zorvane-host as the browser does,
// which opens the window in a process of its own, so every cold figure is
// the first movie of a new process.
//
// usage: zv-bench-x11 [--host] [ROUNDS]
#include "support/privatebus.h"
#include "support/e2esupport.h"
#include "x11road.h"
#include "zorvane/common/records.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>

using namespace zv::e2e;
using namespace zv::x11;

namespace {

void report(const char* what, QList<qint64> values)
{
    if (values.isEmpty())
        return;
    std::sort(values.begin(), values.end());
    const qint64 median = values.size() % 2 ? values.at(values.size() / 2)
                                            : (values.at(values.size() / 2 - 1) + values.at(values.size() / 2)) / 2;
    std::printf("%-34s median %5lld ms  worst %5lld ms  (%lld runs)\n", what, static_cast<long long>(median),
                static_cast<long long>(values.last()), static_cast<long long>(values.size()));
}

int failed(const Road& road)
{
    std::fprintf(stderr, "zv-bench-x11: %s\n", qPrintable(road.why()));
    return 1;
}

int runHostRounds(Road& road, const QString& appDir, const QString& pageUrl, int rounds)
{
    QList<qint64> list, cold, warm;
    std::printf("round  list_ms  preview_cold_ms  preview_warm_ms\n");
    for (int i = 1; i <= rounds; ++i) {
        qint64 coldMs = 0, warmMs = 0;
        QElapsedTimer clock;
        clock.start();
        if (!road.openHostWindow(QDir(appDir).filePath(QStringLiteral("zorvane-host")), demoHostMessage(pageUrl))
            || !road.waitForList())
            return failed(road);
        const qint64 listMs = clock.elapsed();
        if (!road.highlightFirstRow(kIntroStage, &coldMs) || !road.highlightNextRow(kBannerStage, &warmMs)
            || !road.closeWithEscape())
            return failed(road);
        std::printf("%5d  %7lld  %15lld  %15lld\n", i, static_cast<long long>(listMs), static_cast<long long>(coldMs),
                    static_cast<long long>(warmMs));
        std::fflush(stdout);
        list << listMs;
        cold << coldMs;
        warm << warmMs;
    }
    report("message sent -> list shown", list);
    report("highlight -> first frame, cold", cold);
    report("highlight -> first frame, warm", warm);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    zv::test::PrivateBus bus;
    if (!bus.isRunning()) {
        std::fprintf(stderr, "zv-bench-x11: no private bus: %s\n", qPrintable(bus.errorString()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool viaHost = arguments.removeAll(QStringLiteral("--host")) > 0;
    const int rounds = arguments.isEmpty() ? 10 : arguments.first().toInt();

    RoadFixture fixture;
    QString error;
    if (!fixture.prepare(&error)) {
        std::fprintf(stderr, "zv-bench-x11: %s\n", qPrintable(error));
        return 1;
    }
    // A favorite from the outset: no first-run box between the entry and the list.
    const QString target = fixture.tmp.filePath(QStringLiteral("saved"));
    QDir().mkpath(target);
    zv::writeRecordFile(QDir(fixture.app()).filePath(QStringLiteral("Path.txt")), {{QStringLiteral("动画"), target}},
                        "UTF-8");

    Session x;
    if (!x.start(true, &error)) {
        std::fprintf(stderr, "zv-bench-x11: %s\n", qPrintable(error));
        return 1;
    }
    Road road(x);
    if (viaHost)
        return runHostRounds(road, fixture.app(), fixture.server.url(), rounds);
    if (!road.openBrowser(fixture.app(), fixture.server.url()))
        return failed(road);

    QList<qint64> menu, list, cold, warm;
    std::printf("round  menu_ms  list_ms  preview_cold_ms  preview_warm_ms\n");
    for (int i = 1; i <= rounds; ++i) {
        qint64 menuMs = 0, listMs = 0, coldMs = 0, warmMs = 0;
        if (!road.openPageMenu(&menuMs) || !road.chooseLastEntry() || !road.waitForList(&listMs)
            || !road.highlightFirstRow(kIntroStage, &coldMs) || !road.highlightNextRow(kBannerStage, &warmMs)
            || !road.closeWithEscape())
            return failed(road);
        if (qEnvironmentVariableIsSet("ZV_PLAYER_DEBUG"))
            std::printf("round %d: first row highlighted at %lld, next row at %lld\n", i,
                        static_cast<long long>(road.lastHighlightStamps().first),
                        static_cast<long long>(road.lastHighlightStamps().second));
        std::printf("%5d  %7lld  %7lld  %15lld  %15lld\n", i, static_cast<long long>(menuMs),
                    static_cast<long long>(listMs), static_cast<long long>(coldMs), static_cast<long long>(warmMs));
        std::fflush(stdout);
        menu << menuMs;
        list << listMs;
        cold << coldMs;
        warm << warmMs;
    }
    report("right-click -> menu shown", menu);
    report("entry chosen -> list shown", list);
    report("highlight -> first frame, cold", cold);
    report("highlight -> first frame, warm", warm);
    std::printf("first window of the process: menu %lld ms, list %lld ms, first frame %lld ms\n",
                static_cast<long long>(menu.value(0)), static_cast<long long>(list.value(0)),
                static_cast<long long>(cold.value(0)));
    return 0;
}
