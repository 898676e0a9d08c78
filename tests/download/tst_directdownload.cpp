/*
 * Tests DirectDownload, the loop that fetches a list of DownloadItems one at a time through
 * QtTransfer into a folder, shows its progress through a DownloadView and reports through message
 * boxes. It also tests the saving beneath that loop (saveMovie, saveNewMovie and NewMovieGroup)
 * and small rules such as numberedFileName, nextStatusBlink and refererFor. Most tests fetch from
 * one MovieServer started in initTestCase, then check the run's end value, the boxes shown, the
 * folder's entries byte for byte and what the view was told. Timers act during run(), because a
 * run keeps the event loop going while it waits, and exits, deleted owners and dialogs all happen
 * in that loop.
 */
#include "library/download/directdownload.h"
#include "library/download/moviesource.h"
#include "support/guardedmovie.h"
#include "support/files.h"
#include "support/movieserver.h"
#include "support/testhttpserver.h"
#include "platform/transfer/cookiematch.h"
#include "library/download/savemovie.h"
#include "fakes/scriptedmessageboxes.h"
#include "platform/transfer/qttransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QStorageInfo>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <httplib.h>

using namespace std::chrono_literals;
using zv::DirectDownload;
using zv::DownloadItem;
using zv::DownloadRunEnd;
using zv::QtTransfer;
using zv::test::MovieServer;
using zv::test::writeFile;
using zv::test::ScriptedMessageBoxes;

// Lets DownloadRunEnd be a QTest data column.
Q_DECLARE_METATYPE(DownloadRunEnd)

namespace {

// The box shown when a transfer fails and ends the run; doneMessage is the box of a run where
// every movie was saved. Files that fail without a transfer error show their own summary lines
// instead of either box.
const QString networkMessage = QStringLiteral("文件下载不成功，请检查网络连接是否正常！");
const QString doneMessage = QStringLiteral("下载完毕");

// The window as the run sees it: panel 1, the blinking timer (a real one,
// driven by nextStatusBlink) and the exit mark. Records what the run did.
class WindowView : public zv::DownloadView {
public:
    explicit WindowView(const DirectDownload* run = nullptr) : m_run(run)
    {
        timer.setInterval(50ms);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // Each 50 ms tick applies the blink rule to the current panel and the run's
            // mstrStatusText, so the panel alternates between that text and empty; with no run
            // set, the status is empty and the panel goes blank.
            panel = zv::nextStatusBlink(panel, m_run ? m_run->mstrStatusText : QString());
            ++blinks;
        });
    }
    void setRun(const DirectDownload* run) { m_run = run; }
    void setPanel1(const QString& text) override
    {
        panel = text;
        panelHistory << text;
        ++calls;
    }
    void setStatusTimerEnabled(bool enabled) override
    {
        // Starts or stops the real timer, so blinking happens only between the run's enable and
        // disable calls.
        enabled ? timer.start() : timer.stop();
        timerHistory << enabled;
        ++calls;
    }
    // exit is set only by exitDuringFetch, after the user confirms the question.
    bool exitRequested() const override { return exit; }

    QString panel;
    QStringList panelHistory;
    QList<bool> timerHistory;
    QTimer timer;
    int blinks = 0;
    int calls = 0;
    bool exit = false;

private:
    // Not owned; may be null until setRun is called.
    const DirectDownload* m_run;
};

QByteArray contents(const QString& path)
{
    QFile file(path);
    // "<missing>" never equals a payload or an old file's text, so an absent file fails any byte
    // comparison.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every entry of the directory, hidden ones included.
QStringList entries(const QString& dir)
{
    // Hidden and system entries are included, so a leftover temporary dotfile would show up in
    // every check of the folder.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList texts(const ScriptedMessageBoxes& boxes)
{
    QStringList out;
    for (const auto& box : boxes.shown) {
        // A box with any other title adds an extra entry, so the comparison with the expected list
        // fails.
        if (box.title != QStringLiteral("文件下载"))
            out << QStringLiteral("unexpected title: ") + box.title;
        // Information boxes with OK show as their text; others carry their style.
        out << (box.style == 64 ? box.text : QString::number(box.style) + QLatin1Char('|') + box.text);
    }
    return out;
}

// Reads VmHWM, the peak resident size in KiB, from Linux's /proc/self/status; a line "VmHWM:
// 123456 kB" gives 123456. It returns -1 when the file or the line is missing.
qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace

class TstDirectDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void batches_data();
    void batches();
    void oldFileKeptOrReplaced_data();
    void oldFileKeptOrReplaced();
    void missingDirectory();
    void directoryIsAFile();
    void directoryRemovedDuringFetch();
    void statusBlinksDuringFetch();
    void exitDuringFetch_data();
    void exitDuringFetch();
    void exitWhenIdle();
    void ownerGoneDuringFetch();
    void openDLReportsThroughDownResult();
    void noPartialFileVisibleDuringFetch();
    void largeDownloadInBoundedMemory();
    void blinkRule();
    void localFilesOnlyForLocalPages_data();
    void localFilesOnlyForLocalPages();
    void dialogOpenPastTimeOut();
    void movieLimits_data();
    void movieLimits();
    void writeRefused_data();
    void writeRefused();
    void numberedNames_data();
    void numberedNames();
    void newMovieNeverReplaces();
    void bodyHash_data();
    void bodyHash();
    void groupNamesMoviesWhenFinished();
    void groupDroppedLeavesNothing();
    void guardedMovieNeedsRefererAndCookie_data();
    void guardedMovieNeedsRefererAndCookie();
    void refererOfAPage_data();
    void refererOfAPage();

private:
    QString url(const QString& path) const { return m_server.url(path); }
    // One server for all tests, started in initTestCase; url() turns a path on it into a full
    // address.
    MovieServer m_server;
};

void TstDirectDownload::initTestCase()
{
    QVERIFY(m_server.start());
}

void TstDirectDownload::batches_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("paths");  // "unreachable" for a closed port
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<DownloadRunEnd>("end");
    QTest::addColumn<QStringList>("saved"); // "name=tag" of the files left in the directory
    QTest::addColumn<int>("fetched");       // how many records were started

    QTest::newRow("two good files") << QStringList{"a.swf", "b.swf"} << QStringList{"/movie", "/movie2"}
                                    << QStringList{doneMessage} << DownloadRunEnd::Normal
                                    << QStringList{"a.swf=A", "b.swf=B"} << 2;
    QTest::newRow("second unreachable") << QStringList{"a.swf", "b.swf", "c.swf"}
                                        << QStringList{"/movie", "unreachable", "/movie2"} << QStringList{networkMessage}
                                        << DownloadRunEnd::TransferError << QStringList{"a.swf=A"} << 2;
    // An empty body fails only its own file: its summary line replaces doneMessage and the run
    // goes on to b.swf.
    QTest::newRow("empty body then a good file")
        << QStringList{"e.swf", "b.swf"} << QStringList{"/empty", "/movie2"}
        << QStringList{QStringLiteral("文件e.swf下载不成功！\n")} << DownloadRunEnd::Normal << QStringList{"b.swf=B"} << 2;
    QTest::newRow("two empty bodies, lines in order")
        << QStringList{"e.swf", "a.swf", "f.swf"} << QStringList{"/empty", "/movie", "/empty"}
        << QStringList{QStringLiteral("文件e.swf下载不成功！\n文件f.swf下载不成功！\n")} << DownloadRunEnd::Normal
        << QStringList{"a.swf=A"} << 3;
    // A transfer error after an empty body shows only networkMessage; the empty body's summary
    // line is not shown.
    QTest::newRow("empty body then an error") << QStringList{"e.swf", "b.swf", "c.swf"}
                                              << QStringList{"/empty", "/missing", "/movie"}
                                              << QStringList{networkMessage} << DownloadRunEnd::TransferError
                                              << QStringList{} << 2;
    QTest::newRow("404 page is not saved") << QStringList{"a.swf"} << QStringList{"/missing"}
                                           << QStringList{networkMessage} << DownloadRunEnd::TransferError
                                           << QStringList{} << 1;
    QTest::newRow("500") << QStringList{"a.swf"} << QStringList{"/error"} << QStringList{networkMessage}
                         << DownloadRunEnd::TransferError << QStringList{} << 1;
    QTest::newRow("reset half-way") << QStringList{"a.swf"} << QStringList{"/reset"} << QStringList{networkMessage}
                                    << DownloadRunEnd::TransferError << QStringList{} << 1;
    QTest::newRow("redirect loop") << QStringList{"a.swf"} << QStringList{"/loop"} << QStringList{networkMessage}
                                   << DownloadRunEnd::TransferError << QStringList{} << 1;
    QTest::newRow("redirect") << QStringList{"a.swf"} << QStringList{"/redirect"} << QStringList{doneMessage}
                              << DownloadRunEnd::Normal << QStringList{"a.swf=A"} << 1;
    // A compressed movie is saved decoded; one cut in the middle, or only a
    // part of one, is a failed transfer and nothing is saved.
    QTest::newRow("gzip") << QStringList{"a.swf"} << QStringList{"/gzip"} << QStringList{doneMessage}
                          << DownloadRunEnd::Normal << QStringList{"a.swf=A"} << 1;
    // The cut gzip body stops the run before b.swf, so only one record is started.
    QTest::newRow("gzip cut, the rest skipped") << QStringList{"a.swf", "b.swf"} << QStringList{"/gzipcut", "/movie2"}
                                                << QStringList{networkMessage} << DownloadRunEnd::TransferError
                                                << QStringList{} << 1;
    QTest::newRow("deflate cut") << QStringList{"a.swf"} << QStringList{"/deflatecut"} << QStringList{networkMessage}
                                 << DownloadRunEnd::TransferError << QStringList{} << 1;
    // A 206 to a request that asked for no range counts as a failed transfer, not as a movie.
    QTest::newRow("206 without a range asked") << QStringList{"a.swf"} << QStringList{"/partial"}
                                               << QStringList{networkMessage} << DownloadRunEnd::TransferError
                                               << QStringList{} << 1;
}

void TstDirectDownload::batches()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, paths);
    QFETCH(QStringList, boxes);
    QFETCH(DownloadRunEnd, end);
    QFETCH(QStringList, saved);
    QFETCH(int, fetched);

    QTemporaryDir dir;
    QList<DownloadItem> items;
    for (int i = 0; i < names.size(); ++i) {
        const QString address = paths.at(i) == QLatin1String("unreachable") ? QStringLiteral("http://127.0.0.1:1/x.swf")
                                                                             : url(paths.at(i));
        items.append(DownloadItem{names.at(i), address});
    }
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    view.setRun(&run);

    QCOMPARE(run.run(items, dir.path()), end);
    QCOMPARE(texts(msg), boxes);

    QStringList left;
    for (const QString& name : entries(dir.path()))
        left << name + QLatin1Char('=') + QChar::fromLatin1(contents(dir.filePath(name)).at(3));
    QCOMPARE(left, saved);
    for (const QString& name : saved)
        QCOMPARE(contents(dir.filePath(name.section(QLatin1Char('='), 0, 0))),
                 MovieServer::moviePayload(name.section(QLatin1Char('='), 1).at(0).toLatin1()));

    // Panel 1 shows each name while it is fetched and is empty after the run.
    QStringList expectedPanels;
    QList<bool> expectedTimer;
    // Each started record sets the panel to its name with the timer on, and then empties the panel
    // with the timer off; two records give four panel entries and four timer entries.
    for (int i = 0; i < fetched; ++i) {
        expectedPanels << QStringLiteral("正在下载：") + names.at(i) << QString();
        expectedTimer << true << false;
    }
    QCOMPARE(view.panelHistory, expectedPanels);
    QCOMPARE(view.timerHistory, expectedTimer);
    QVERIFY(view.panel.isEmpty());
    QVERIFY(!view.timer.isActive());
    // The run clears its status text by the end, so a blink after the run shows nothing.
    QVERIFY(run.mstrStatusText.isEmpty());
}

void TstDirectDownload::oldFileKeptOrReplaced_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("movie") << "/movie" << true;
    QTest::newRow("redirect") << "/redirect" << true;
    QTest::newRow("empty body") << "/empty" << false;
    QTest::newRow("404") << "/missing" << false;
    QTest::newRow("500") << "/error" << false;
    QTest::newRow("reset half-way") << "/reset" << false;
    QTest::newRow("stall") << "/stall" << false;
    QTest::newRow("too many redirects") << "/hop/11" << false;
    QTest::newRow("unreachable") << "unreachable" << false;
}

void TstDirectDownload::oldFileKeptOrReplaced()
{
    QFETCH(QString, path);
    QFETCH(bool, replaced);

    QTemporaryDir dir;
    const QByteArray old("old movie that must survive");
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.swf")), old));
    // The old file is made read-only; the movie and redirect rows still expect it replaced, and
    // every other row expects its bytes kept.
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("a.swf")), QFileDevice::ReadOwner | QFileDevice::ReadUser));

    QtTransfer transfer;
    // A 1 s stall limit keeps the /stall row short.
    transfer.setStallTimeout(1s);
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    const QString address = path == QLatin1String("unreachable") ? QStringLiteral("http://127.0.0.1:1/a.swf") : url(path);
    // The folder is given with a trailing '/', which must work as well as the bare path used
    // elsewhere.
    run.run({DownloadItem{QStringLiteral("a.swf"), address}}, dir.path() + QLatin1Char('/'));

    QCOMPARE(contents(dir.filePath(QStringLiteral("a.swf"))), replaced ? MovieServer::moviePayload('A') : old);
    // No temporary file is left, whatever the outcome.
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a.swf")});
}

void TstDirectDownload::missingDirectory()
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    // A missing folder fails the first item with networkMessage; b.swf is not fetched and the
    // folder must not be created.
    QCOMPARE(run.run({DownloadItem{QStringLiteral("a.swf"), url(QStringLiteral("/movie"))},
                      DownloadItem{QStringLiteral("b.swf"), url(QStringLiteral("/movie2"))}},
                     gone),
             DownloadRunEnd::TransferError);
    QCOMPARE(texts(msg), QStringList{networkMessage});
    QVERIFY(!QFileInfo::exists(gone));
    QVERIFY(entries(dir.path()).isEmpty());
    QVERIFY(view.panel.isEmpty());
}

void TstDirectDownload::directoryIsAFile()
{
    QTemporaryDir dir;
    const QString notADir = dir.filePath(QStringLiteral("file"));
    QVERIFY(writeFile(notADir, "x"));
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    // A file where the folder should be fails the run and keeps its byte "x" and its place as the
    // only entry.
    QCOMPARE(run.run({DownloadItem{QStringLiteral("a.swf"), url(QStringLiteral("/movie"))}}, notADir),
             DownloadRunEnd::TransferError);
    QCOMPARE(contents(notADir), QByteArray("x"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("file")});
}

void TstDirectDownload::directoryRemovedDuringFetch()
{
    QTemporaryDir dir;
    const QString favorite = dir.filePath(QStringLiteral("favorite"));
    QVERIFY(QDir().mkdir(favorite));
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    // The folder is removed 300 ms into the slow fetch; the save must then fail and must not
    // create the folder again.
    QTimer::singleShot(300ms, this, [&] { QDir(favorite).removeRecursively(); });
    QCOMPARE(run.run({DownloadItem{QStringLiteral("s.swf"), url(QStringLiteral("/slow"))}}, favorite),
             DownloadRunEnd::TransferError);
    QCOMPARE(texts(msg), QStringList{networkMessage});
    QVERIFY(!QFileInfo::exists(favorite));
}

void TstDirectDownload::statusBlinksDuringFetch()
{
    QTemporaryDir dir;
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    view.setRun(&run);
    QStringList seen;
    // Samples mstrStatusText every 30 ms, next to the 50 ms blink timer, to see the status text
    // while the fetch runs.
    QTimer probe;
    probe.setInterval(30ms);
    connect(&probe, &QTimer::timeout, this, [&] { seen << run.mstrStatusText; });
    probe.start();
    QCOMPARE(run.run({DownloadItem{QStringLiteral("s.swf"), url(QStringLiteral("/slow"))}}, dir.path()),
             DownloadRunEnd::Normal);
    probe.stop();
    // At least 4 blinks at 50 ms each show that the event loop kept running during the slow fetch.
    QVERIFY2(view.blinks >= 4, qPrintable(QString::number(view.blinks)));
    QVERIFY(seen.contains(QStringLiteral("正在下载：s.swf")));
    QCOMPARE(texts(msg), QStringList{doneMessage});
    QCOMPARE(contents(dir.filePath(QStringLiteral("s.swf"))), MovieServer::moviePayload('B'));
    QVERIFY(view.panel.isEmpty());
}

void TstDirectDownload::exitDuringFetch_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<DownloadRunEnd>("end");
    QTest::addColumn<QStringList>("boxes");
    // Yes ends the run with Exit and no further box; No lets both files finish, followed by
    // doneMessage.
    QTest::newRow("Yes") << int(zv::mb::Yes) << DownloadRunEnd::Exit
                         << QStringList{QStringLiteral("68|正在下载，真的要退出吗？")};
    QTest::newRow("No") << int(zv::mb::No) << DownloadRunEnd::Normal
                        << QStringList{QStringLiteral("68|正在下载，真的要退出吗？"), doneMessage};
}

void TstDirectDownload::exitDuringFetch()
{
    QFETCH(int, answer);
    QFETCH(DownloadRunEnd, end);
    QFETCH(QStringList, boxes);

    QTemporaryDir dir;
    const QByteArray old("old");
    QVERIFY(writeFile(dir.filePath(QStringLiteral("s.swf")), old));
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    msg.answerNext(answer);
    WindowView view;
    DirectDownload run(transfer, msg, view);
    view.setRun(&run);

    // cmdExit_Click in the middle of the first fetch.
    zv::ExitChoice choice = zv::ExitChoice::CloseNow;
    // Plays the window's exit button 300 ms into the slow fetch. askExit asks only because a
    // transfer is running; on Yes the view is marked, the transfer is cancelled, the timer is
    // stopped and exitingText is shown, and the run sees exitRequested.
    QTimer::singleShot(300ms, this, [&] {
        choice = zv::askExit(transfer, msg);
        if (choice == zv::ExitChoice::ExitConfirmed) {
            view.exit = true;
            transfer.cancel();
            view.setStatusTimerEnabled(false);
            view.setPanel1(zv::exitingText);
        }
    });
    const DownloadRunEnd result = run.run({DownloadItem{QStringLiteral("s.swf"), url(QStringLiteral("/slow"))},
                                           DownloadItem{QStringLiteral("m.swf"), url(QStringLiteral("/movie"))}},
                                          dir.path());
    QCOMPARE(result, end);
    QCOMPARE(texts(msg), boxes);
    if (answer == zv::mb::Yes) {
        QCOMPARE(choice, zv::ExitChoice::ExitConfirmed);
        // The run stopped after the current file: nothing replaced, nothing further fetched.
        QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("s.swf")});
        QCOMPARE(contents(dir.filePath(QStringLiteral("s.swf"))), old);
        QVERIFY(view.panelHistory.contains(zv::exitingText));
    } else {
        QCOMPARE(choice, zv::ExitChoice::KeepGoing);
        QCOMPARE(entries(dir.path()), (QStringList{QStringLiteral("m.swf"), QStringLiteral("s.swf")}));
        QCOMPARE(contents(dir.filePath(QStringLiteral("s.swf"))), MovieServer::moviePayload('B'));
        QVERIFY(view.blinks > 0);
    }
    // After a Yes the panel may still hold exitingText; otherwise the run left it empty.
    QVERIFY(view.panel.isEmpty() || view.panel == zv::exitingText);
}

void TstDirectDownload::exitWhenIdle()
{
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    // With no transfer running, askExit closes at once and shows no box.
    QCOMPARE(zv::askExit(transfer, msg), zv::ExitChoice::CloseNow);
    QVERIFY(msg.shown.isEmpty());
}

void TstDirectDownload::ownerGoneDuringFetch()
{
    QTemporaryDir dir;
    const QByteArray old("old");
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.swf")), old));

    // The window owns the transfer, the view and the run; it is destroyed
    // (close box) while the first fetch waits.
    struct Window : QObject {
        QtTransfer transfer;
        ScriptedMessageBoxes msg;
        WindowView view;
        DirectDownload run{transfer, msg, view, this};
    };
    auto* window = new Window;
    int callsBefore = -1;
    // After 200 ms, while the stalled fetch waits inside run(), the window and everything in it
    // are deleted. callsBefore records how many view calls had been made by then.
    QTimer::singleShot(200ms, this, [&] {
        callsBefore = window->view.calls;
        delete window;
        window = nullptr;
    });
    // run() is reached through window, which becomes null during the call; only the returned value
    // is used afterwards.
    const DownloadRunEnd end = window->run.run({DownloadItem{QStringLiteral("a.swf"), url(QStringLiteral("/stall"))},
                                                DownloadItem{QStringLiteral("b.swf"), url(QStringLiteral("/movie"))}},
                                               dir.path());
    QCOMPARE(end, DownloadRunEnd::OwnerGone);
    QVERIFY(window == nullptr);
    // Two calls, the panel and the timer start for a.swf, and none after the deletion, so the run
    // never touched the deleted view.
    QCOMPARE(callsBefore, 2); // panel and timer set for the first file, nothing after
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("a.swf")});
    QCOMPARE(contents(dir.filePath(QStringLiteral("a.swf"))), old);
}

void TstDirectDownload::openDLReportsThroughDownResult()
{
    QTemporaryDir dir;
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);

    // OpenDL fetches one file without the view or any box. A failed file appends its line to
    // mstrDownResult, and a transfer error sets it to "0".
    run.OpenDL(url(QStringLiteral("/empty")), dir.path(), QStringLiteral("e.swf"));
    QCOMPARE(run.mstrDownResult, QStringLiteral("文件e.swf下载不成功！\n"));
    run.OpenDL(url(QStringLiteral("/movie")), dir.path() + QLatin1Char('/'), QStringLiteral("a.swf"));
    // A success adds nothing, so the earlier line stays.
    QCOMPARE(run.mstrDownResult, QStringLiteral("文件e.swf下载不成功！\n"));
    QCOMPARE(contents(dir.filePath(QStringLiteral("a.swf"))), MovieServer::moviePayload('A'));
    run.OpenDL(url(QStringLiteral("/error")), dir.path(), QStringLiteral("b.swf"));
    // The 500 is a transfer error: the result becomes "0", replacing the collected line.
    QCOMPARE(run.mstrDownResult, QStringLiteral("0"));
    QVERIFY(msg.shown.isEmpty());
    QVERIFY(view.calls == 0);
}

void TstDirectDownload::noPartialFileVisibleDuringFetch()
{
    QTemporaryDir dir;
    QtTransfer transfer;
    QStringList during;
    // 500 ms into the slow fetch the folder must be empty, hidden files included: no part of the
    // body is visible until it is complete.
    QTimer::singleShot(500ms, this, [&] { during = entries(dir.path()); });
    const auto saved = zv::saveMovie(transfer, url(QStringLiteral("/slow")), dir.filePath(QStringLiteral("s.swf")));
    QCOMPARE(saved.outcome, zv::SaveOutcome::Saved);
    QVERIFY2(during.isEmpty(), qPrintable(during.join(QLatin1Char(' '))));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("s.swf")});
}

void TstDirectDownload::largeDownloadInBoundedMemory()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("AddressSanitizer holds freed memory in quarantine, so the peak says nothing here");
#endif
    QTemporaryDir dir;
    QtTransfer transfer;
    // Warm up the network stack, then measure the peak over a large body.
    QVERIFY(zv::saveMovie(transfer, url(QStringLiteral("/movie")), dir.filePath(QStringLiteral("w.swf"))).outcome
            == zv::SaveOutcome::Saved);
    const qint64 before = peakRssKiB();
    const auto saved = zv::saveMovie(transfer, url(QStringLiteral("/big/256")), dir.filePath(QStringLiteral("big.swf")));
    const qint64 after = peakRssKiB();
    QCOMPARE(saved.outcome, zv::SaveOutcome::Saved);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("big.swf"))).size(), 256LL * 1024 * 1024);
    // A 256 MiB body may raise the peak by less than 64 * 1024 KiB (64 MiB), so the body cannot be
    // held whole in memory.
    QVERIFY2(after - before < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(after - before)));
}

void TstDirectDownload::blinkRule()
{
    // nextStatusBlink(panel, status): an empty panel shows the status, a panel already showing it
    // goes blank, and with no status the panel is blank whatever it held.
    QCOMPARE(zv::nextStatusBlink(QString(), QStringLiteral("正在下载：a.swf")), QStringLiteral("正在下载：a.swf"));
    QCOMPARE(zv::nextStatusBlink(QStringLiteral("正在下载：a.swf"), QStringLiteral("正在下载：a.swf")), QString());
    QCOMPARE(zv::nextStatusBlink(QStringLiteral("scan result"), QString()), QString());
    QCOMPARE(zv::nextStatusBlink(QString(), QString()), QString());
}

void TstDirectDownload::dialogOpenPastTimeOut()
{
    // A modal dialog (the exit question, the rename box) opened during a
    // fetch and left open longer than the time-out: the fetch completes
    // inside the dialog's loop and stays a success; the run goes on.
    QTemporaryDir dir;
    QtTransfer transfer;
    // The 300 ms stall limit is shorter than the 1000 ms the dialog stays open below.
    transfer.setStallTimeout(300ms);
    bool dialogShown = false;
    // On the first progress signal a nested event loop runs for 1 s, as a modal dialog would;
    // later signals return at once.
    connect(&transfer, &QtTransfer::progress, this, [&] {
        if (dialogShown)
            return;
        dialogShown = true;
        QEventLoop dialog;
        QTimer::singleShot(1000ms, &dialog, &QEventLoop::quit);
        dialog.exec();
    });
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    view.setRun(&run);
    const QList<DownloadItem> items{{QStringLiteral("a.swf"), url(QStringLiteral("/movie"))},
                                    {QStringLiteral("b.swf"), url(QStringLiteral("/movie2"))}};
    QCOMPARE(run.run(items, dir.path()), DownloadRunEnd::Normal);
    QVERIFY(dialogShown);
    QCOMPARE(texts(msg), QStringList{doneMessage});
    QCOMPARE(contents(dir.filePath(QStringLiteral("a.swf"))), MovieServer::moviePayload('A'));
    QCOMPARE(contents(dir.filePath(QStringLiteral("b.swf"))), MovieServer::moviePayload('B'));
}

void TstDirectDownload::movieLimits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<qint64>("reserveBelowFree"); // reserve = free space - this; 0: no reserve
    QTest::addColumn<QString>("error");           // empty: saved
    // One MiB, used for the limits in the rows below.
    const qint64 mib = 1024 * 1024;
    QTest::newRow("endless body stops at the limit") << "/endless" << 4 * mib << qint64(0) << "larger than 4 MiB";
    // With the default maximum, the reserve is set to free space minus 8 MiB, so after about 8 MiB
    // of the endless body the disk counts as nearly full.
    QTest::newRow("endless body stops before the disk fills") << "/endless" << zv::MovieLimits::defaultMaxBytes
                                                              << 8 * mib << "disk is nearly full";
    // A 1 MiB maximum and 64 MiB of room both leave space for the small movie, which is saved.
    QTest::newRow("movie within both") << "/movie" << mib << 64 * mib << QString();
}

void TstDirectDownload::movieLimits()
{
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(qint64, reserveBelowFree);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("m.swf"));
    QVERIFY(writeFile(target, "old movie"));
    zv::MovieLimits limits;
    limits.maxBytes = maxBytes;
    // No reserve unless a row asks, so only maxBytes limits the endless body in the first row.
    limits.reserveBytes = 0;
    if (reserveBelowFree > 0) {
        // With, say, 10 GiB free and 8 MiB asked, the reserve becomes 10 GiB minus 8 MiB.
        const qint64 free = QStorageInfo(dir.path()).bytesAvailable();
        QVERIFY(free > reserveBelowFree);
        limits.reserveBytes = free - reserveBelowFree;
    }
    QtTransfer transfer;
    const zv::SaveResult saved = zv::saveMovie(transfer, url(path), target, limits);
    if (error.isEmpty()) {
        QCOMPARE(saved.outcome, zv::SaveOutcome::Saved);
        QCOMPARE(contents(target), MovieServer::moviePayload('A'));
    } else {
        QCOMPARE(saved.outcome, zv::SaveOutcome::Failed);
        QVERIFY2(saved.error.contains(error), qPrintable(saved.error));
        // Nothing of the endless body is left behind; the old file stays.
        QCOMPARE(contents(target), QByteArray("old movie"));
    }
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("m.swf")});
}

void TstDirectDownload::writeRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("fileLimit"); // the largest file this process may write
    // 200 KiB: the body is gathered whole before it reaches the file, so the
    // file refuses it only after the transfer has ended.
    QTest::newRow("refused after the transfer") << "/movie" << qint64(64 * 1024);
    // A 4 MiB body against a 1 MiB file limit, so the file refuses it while the body is still
    // arriving.
    QTest::newRow("refused during the transfer") << "/big/4" << qint64(1024 * 1024);
}

// A file that takes no more (here the process's file size limit, as a full
// disk would) fails the movie, and the old file stays.
void TstDirectDownload::writeRefused()
{
    QFETCH(QString, path);
    QFETCH(qint64, fileLimit);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("m.swf"));
    writeFile(target, "old movie");
    zv::SaveResult saved;
    {
        struct rlimit old {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit limited = old;
        limited.rlim_cur = rlim_t(fileLimit);
        // Without this, SIGXFSZ would end the test process at the first write past the limit.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails instead
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        QtTransfer transfer;
        zv::MovieLimits limits;
        limits.reserveBytes = 0;
        // Until setrlimit is undone on the next line, any file this process writes is capped at
        // fileLimit bytes.
        saved = zv::saveMovie(transfer, url(path), target, limits);
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
    }
    QCOMPARE(saved.outcome, zv::SaveOutcome::Failed);
    QVERIFY2(saved.error.contains(QLatin1String("writing failed")), qPrintable(saved.error));
    QCOMPARE(contents(target), QByteArray("old movie"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("m.swf")});
}

void TstDirectDownload::numberedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("first is the name") << "a.swf" << 1 << "a.swf";
    // Number 1 keeps the name; a higher number goes before a .swf extension, matched in any case,
    // so "a.swf" and 2 give "a-2.swf".
    QTest::newRow("before .swf") << "a.swf" << 2 << "a-2.swf";
    QTest::newRow("upper-case extension") << "Game.SWF" << 13 << "Game-13.SWF";
    // Only .swf is split off: any other name gets the number at its end, so "a.bin" and 3 give
    // "a.bin-3".
    QTest::newRow("other extension") << "a.bin" << 3 << "a.bin-3";
    QTest::newRow("no extension") << "movie" << 2 << "movie-2";
    // ".swf" alone has no stem before the extension, so the number goes after it.
    QTest::newRow("only the extension") << ".swf" << 2 << ".swf-2";
}

void TstDirectDownload::numberedNames()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QFETCH(QString, numbered);
    QCOMPARE(zv::numberedFileName(name, number), numbered);
}

void TstDirectDownload::newMovieNeverReplaces()
{
    QTemporaryDir dir;
    // The name and the next one are taken, one of them read-only; a link at
    // a name counts as taken too, and what it points to is not touched.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.swf")), "user's a"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a-2.swf")), "user's a-2"));
    QVERIFY(QFile::setPermissions(dir.filePath(QStringLiteral("a-2.swf")), QFileDevice::ReadOwner));
    QTemporaryDir elsewhere;
    QVERIFY(writeFile(elsewhere.filePath(QStringLiteral("x")), "elsewhere"));
    // a-3.swf is a symbolic link to a file in another folder; it counts as taken, and its target
    // must stay unchanged.
    QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("x")), dir.filePath(QStringLiteral("a-3.swf"))));

    QtTransfer transfer;
    const zv::SaveResult saved = zv::saveNewMovie(transfer, url(QStringLiteral("/movie")), dir.path(), QStringLiteral("a.swf"));
    QCOMPARE(saved.outcome, zv::SaveOutcome::Saved);
    // a.swf, a-2.swf and a-3.swf are taken, so the first free name is a-4.swf.
    QCOMPARE(saved.path, dir.filePath(QStringLiteral("a-4.swf")));
    QCOMPARE(contents(saved.path), MovieServer::moviePayload('A'));
    QCOMPARE(contents(dir.filePath(QStringLiteral("a.swf"))), QByteArray("user's a"));
    QCOMPARE(contents(dir.filePath(QStringLiteral("a-2.swf"))), QByteArray("user's a-2"));
    QCOMPARE(contents(elsewhere.filePath(QStringLiteral("x"))), QByteArray("elsewhere"));
    QCOMPARE(entries(dir.path()), (QStringList{"a-2.swf", "a-3.swf", "a-4.swf", "a.swf"}));

    // A failed fetch takes no name and leaves nothing.
    const zv::SaveResult failed = zv::saveNewMovie(transfer, url(QStringLiteral("/gzipcut")), dir.path(), QStringLiteral("b.swf"));
    QCOMPARE(failed.outcome, zv::SaveOutcome::Failed);
    QVERIFY(failed.path.isEmpty());
    // Still the four entries from before: the failed fetch took no name and left no file.
    QCOMPARE(entries(dir.path()).size(), 4);
}

// The hash is taken from the body as it is written: the same digest as the
// file's, for each way of saving, and none when it is not asked for.
void TstDirectDownload::bodyHash_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("asked");
    // Each way of saving gets a small body, a 20 MiB body and a small body with no hash asked.
    for (const char* how : {"saveMovie", "saveNewMovie", "group"}) {
        const QString name = QString::fromLatin1(how);
        QTest::addRow("%s, small", how) << name << QStringLiteral("/movie") << true;
        // Several pieces and writebacks.
        QTest::addRow("%s, 20 MiB", how) << name << QStringLiteral("/big/20") << true;
        QTest::addRow("%s, not asked", how) << name << QStringLiteral("/movie") << false;
    }
    QTest::newRow("gzip body: the hash of the movie, not of the wire")
        << QStringLiteral("saveNewMovie") << QStringLiteral("/gzip") << true;
}

void TstDirectDownload::bodyHash()
{
    QFETCH(QString, how);
    QFETCH(QString, path);
    QFETCH(bool, asked);
    QTemporaryDir dir;
    QtTransfer transfer;
    zv::SaveExtras extras;
    extras.sha256 = asked;
    zv::SaveResult saved;
    if (how == u"saveMovie") {
        saved = zv::saveMovie(transfer, url(path), dir.filePath(QStringLiteral("m.swf")), {}, extras);
        // The path is filled in here so that the check below reads the file this way of saving
        // wrote to.
        saved.path = dir.filePath(QStringLiteral("m.swf"));
    } else if (how == u"saveNewMovie") {
        saved = zv::saveNewMovie(transfer, url(path), dir.path(), QStringLiteral("m.swf"), {}, extras);
    } else {
        zv::NewMovieGroup group(dir.path());
        // add returns the movie's index in the group, 0 for the first.
        QCOMPARE(group.add(transfer, url(path), QStringLiteral("m.swf"), {}, extras), 0);
        const std::vector<zv::SaveResult> results = group.finish();
        QCOMPARE(results.size(), size_t(1));
        saved = results.front();
    }
    QCOMPARE(saved.outcome, zv::SaveOutcome::Saved);
    const QByteArray body = contents(saved.path);
    QVERIFY(!body.isEmpty());
    // The lower-case hex SHA-256 of the bytes on disk (for the gzip row, the decoded bytes), or
    // empty when no hash was asked.
    const QByteArray expected = asked ? QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() : QByteArray();
    QCOMPARE(saved.sha256, expected);
}

// A group's movies have no name until finish(); then each takes the first
// free name in the order they were added, a failed one takes none and holds
// nothing, and names given out stay taken for the next group of the run.
void TstDirectDownload::groupNamesMoviesWhenFinished()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a.swf")), "user's a"));
    QtTransfer transfer;
    zv::TakenNames taken;
    zv::NewMovieGroup group(dir.path(), &taken);
    QCOMPARE(group.add(transfer, url(QStringLiteral("/movie")), QStringLiteral("a.swf")), 0);
    // Indices follow the order of add, the failing gzipcut body included.
    QCOMPARE(group.add(transfer, url(QStringLiteral("/gzipcut")), QStringLiteral("a.swf")), 1);
    QCOMPARE(group.add(transfer, url(QStringLiteral("/movie2")), QStringLiteral("a.swf")), 2);
    QCOMPARE(group.add(transfer, url(QStringLiteral("/movie")), QStringLiteral("b.swf")), 3);
    QCOMPARE(group.size(), 4);
    // Two 'A' bodies and one 'B' body are held; the failed body holds nothing.
    QCOMPARE(group.heldBytes(), qint64(2 * MovieServer::moviePayload('A').size() + MovieServer::moviePayload('B').size()));
    // Held, not named: nothing new in the folder, not even a hidden file.
    QCOMPARE(entries(dir.path()), QStringList{"a.swf"});

    const std::vector<zv::SaveResult> results = group.finish();
    QCOMPARE(results.size(), size_t(4));
    QCOMPARE(results[0].outcome, zv::SaveOutcome::Saved);
    // a.swf belongs to the user, so the first a.swf movie gets a-2.swf, the failed one gets no
    // name, the third gets a-3.swf and b.swf is free.
    QCOMPARE(results[0].path, dir.filePath(QStringLiteral("a-2.swf")));
    QCOMPARE(results[1].outcome, zv::SaveOutcome::Failed);
    QVERIFY(results[1].path.isEmpty());
    QVERIFY(!results[1].error.isEmpty());
    QCOMPARE(results[2].path, dir.filePath(QStringLiteral("a-3.swf")));
    QCOMPARE(results[3].path, dir.filePath(QStringLiteral("b.swf")));
    QCOMPARE(contents(results[0].path), MovieServer::moviePayload('A'));
    QCOMPARE(contents(results[2].path), MovieServer::moviePayload('B'));
    QCOMPARE(contents(dir.filePath(QStringLiteral("a.swf"))), QByteArray("user's a"));
    QCOMPARE(entries(dir.path()), (QStringList{"a-2.swf", "a-3.swf", "a.swf", "b.swf"}));
    // finish empties the group.
    QCOMPARE(group.size(), 0);

    // The next movie of the run named a.swf goes on after a-3.swf; one
    // named b.swf after b.swf.
    zv::SaveExtras extras;
    extras.taken = &taken;
    const zv::SaveResult next = zv::saveNewMovie(transfer, url(QStringLiteral("/movie")), dir.path(), QStringLiteral("a.swf"), {}, extras);
    // taken remembers a-2.swf and a-3.swf, so the next a.swf movie of the run goes to a-4.swf.
    QCOMPARE(next.path, dir.filePath(QStringLiteral("a-4.swf")));
    const zv::SaveResult nextB = zv::saveNewMovie(transfer, url(QStringLiteral("/movie")), dir.path(), QStringLiteral("b.swf"), {}, extras);
    // b.swf was given out by the group and is in taken, so the next one becomes b-2.swf.
    QCOMPARE(nextB.path, dir.filePath(QStringLiteral("b-2.swf")));
}

// A group given up before finish() (the run stopped) names nothing and
// leaves no file behind.
void TstDirectDownload::groupDroppedLeavesNothing()
{
    QTemporaryDir dir;
    QtTransfer transfer;
    {
        zv::NewMovieGroup group(dir.path());
        // The indices add returns are not needed here; only what the folder holds after the scope
        // ends is checked.
        group.add(transfer, url(QStringLiteral("/movie")), QStringLiteral("a.swf"));
        group.add(transfer, url(QStringLiteral("/movie2")), QStringLiteral("b.swf"));
    }
    // The group was destroyed at the end of the block above without finish().
    QCOMPARE(entries(dir.path()), QStringList());
}

QTEST_GUILESS_MAIN(TstDirectDownload)
// A movie at a file: address is copied only when the page is a local file
// too; for a page from the web it fails with its own summary line, and the
// movies after it are still fetched.
void TstDirectDownload::localFilesOnlyForLocalPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("scheme"); // how the local movie's address is written
    QTest::addColumn<bool>("copied");
    QTest::newRow("http page") << QStringLiteral("http://127.0.0.1/dir/p.html") << QStringLiteral("file:") << false;
    QTest::newRow("https page") << QStringLiteral("https://example.org/p.html") << QStringLiteral("file:") << false;
    // A movie address written with FILE: in capitals is refused on a web page all the same.
    QTest::newRow("FILE in capitals") << QStringLiteral("http://127.0.0.1/p.html") << QStringLiteral("FILE:") << false;
    // A blank before file: does not get the address past the check.
    QTest::newRow("blank before the scheme") << QStringLiteral("http://127.0.0.1/p.html") << QStringLiteral(" file:") << false;
    QTest::newRow("no page known") << QString() << QStringLiteral("file:") << false;
    QTest::newRow("local page") << QStringLiteral("file:///home/u/saved.html") << QStringLiteral("file:") << true;
    // The page's scheme counts as local in any case.
    QTest::newRow("local page in capitals") << QStringLiteral("FILE:///home/u/saved.html") << QStringLiteral("file:") << true;
}

void TstDirectDownload::localFilesOnlyForLocalPages()
{
    QFETCH(QString, page);
    QFETCH(QString, scheme);
    QFETCH(bool, copied);
    QTemporaryDir source;
    QTemporaryDir dir;
    const QByteArray secret = "not for the web";
    QVERIFY(writeFile(source.filePath(QStringLiteral("secret")), secret));
    const QString local = scheme + QUrl::fromLocalFile(source.filePath(QStringLiteral("secret"))).toString().mid(5);

    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    view.setRun(&run);
    run.setPageAddress(page);
    const QList<DownloadItem> items{{QStringLiteral("local.swf"), local},
                                    {QStringLiteral("web.swf"), url(QStringLiteral("/movie"))}};
    // The run ends Normal even when the local file is refused, and web.swf is still fetched after
    // it.
    QCOMPARE(run.run(items, dir.path()), DownloadRunEnd::Normal);

    QCOMPARE(contents(dir.filePath(QStringLiteral("web.swf"))), MovieServer::moviePayload('A'));
    if (copied) {
        QCOMPARE(contents(dir.filePath(QStringLiteral("local.swf"))), secret);
        QCOMPARE(texts(msg), QStringList{doneMessage});
    } else {
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("local.swf"))));
        QCOMPARE(texts(msg), QStringList{QStringLiteral("文件local.swf下载不成功！\n")});
    }
    QCOMPARE(entries(dir.path()).size(), copied ? 2 : 1);
}

namespace {

zv::Cookie cookieFor(const QString& domain, const QByteArray& nameValue, const QString& path = QStringLiteral("/"))
{
    zv::Cookie cookie;
    // Splits at the first '='; every caller here gives a name=value pair.
    const qsizetype equals = nameValue.indexOf('=');
    cookie.name = nameValue.left(equals);
    cookie.value = nameValue.mid(equals + 1);
    // Only name, value, domain and path are set; the other fields keep their defaults.
    cookie.domain = domain;
    cookie.path = path;
    return cookie;
}

} // namespace

void TstDirectDownload::guardedMovieNeedsRefererAndCookie_data()
{
    QTest::addColumn<QString>("page");        // the page's path on the server; empty: no page
    QTest::addColumn<QString>("cookiePath");  // the browser's cookie's path; empty: no cookie
    QTest::addColumn<QString>("movie");       // the movie's path
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("saved");

    const QStringList done{doneMessage};
    QTest::newRow("page and cookie") << "/site/page.html" << "/guarded" << "/guarded/movie.swf" << done << true;
    QTest::newRow("cookie of the whole site") << "/site/page.html" << "/" << "/guarded/movie.swf" << done << true;
    QTest::newRow("no cookie") << "/site/page.html" << QString() << "/guarded/movie.swf"
                               << QStringList{QStringLiteral("文件m.swf下载不成功！\n")}
                               << false;
    QTest::newRow("cookie of another path") << "/site/page.html" << "/other" << "/guarded/movie.swf"
                                            << QStringList{QStringLiteral("文件m.swf下载不成功！\n")}
                                            << false;
    QTest::newRow("no page, so no Referer") << QString() << "/guarded" << "/guarded/movie.swf"
                                            << QStringList{QStringLiteral("文件m.swf下载不成功！\n")}
                                            << false;
    QTest::newRow("another page as Referer") << "/elsewhere.html" << "/guarded" << "/guarded/movie.swf"
                                             << QStringList{QStringLiteral("文件m.swf下载不成功！\n")}
                                             << false;
    // /login.swf answers 401 whatever is sent, and that is also only the refused movie's summary
    // line.
    QTest::newRow("401") << "/site/page.html" << "/guarded" << "/login.swf"
                         << QStringList{QStringLiteral("文件m.swf下载不成功！\n")} << false;
}

// A refusal is the refused movie's line of the summary; the movies after it
// are still fetched. The guarded movie is the run's first, a free one its
// second.
void TstDirectDownload::guardedMovieNeedsRefererAndCookie()
{
    QFETCH(QString, page);
    QFETCH(QString, cookiePath);
    QFETCH(QString, movie);
    QFETCH(QStringList, boxes);
    QFETCH(bool, saved);

    zv::test::TestHttpServer server;
    // A new cookie value for each row, so a value seen by the server can only come from this row.
    const QByteArray session = "zvsess=" + zv::test::uniqueCookieValue();
    zv::test::GuardedMovie guarded(session, MovieServer::moviePayload('G'));
    guarded.serve(server.server(), "/guarded/movie.swf");
    server.server().Get("/login.swf", [](const httplib::Request&, httplib::Response& response) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Basic realm=\"members\"");
        response.set_content("<html>members only</html>", "text/html");
    });
    server.server().Get("/free.swf", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(MovieServer::moviePayload('F').toStdString(), "application/x-shockwave-flash");
    });
    QVERIFY(server.start());
    // The guarded movie expects the /site/page.html address as its Referer, so the row with
    // /elsewhere.html as page is refused.
    guarded.setReferer(server.url(QStringLiteral("/site/page.html")));

    QTemporaryDir dir;
    QtTransfer transfer;
    ScriptedMessageBoxes msg;
    WindowView view;
    DirectDownload run(transfer, msg, view);
    view.setRun(&run);
    if (!page.isEmpty())
        run.setPageAddress(server.url(page));
    if (!cookiePath.isEmpty())
        run.setCookies(std::make_shared<zv::CookieList>(QList<zv::Cookie>{
            cookieFor(QStringLiteral("127.0.0.1"), session, cookiePath),
            cookieFor(QStringLiteral("127.0.0.2"), "other=host")}));
    const QList<DownloadItem> items{{QStringLiteral("m.swf"), server.url(movie)},
                                    {QStringLiteral("f.swf"), server.url(QStringLiteral("/free.swf"))}};
    QCOMPARE(run.run(items, dir.path()), DownloadRunEnd::Normal);
    QCOMPARE(texts(msg), boxes);
    QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("m.swf"))), saved);
    if (saved)
        QCOMPARE(contents(dir.filePath(QStringLiteral("m.swf"))), MovieServer::moviePayload('G'));
    QCOMPARE(contents(dir.filePath(QStringLiteral("f.swf"))), MovieServer::moviePayload('F'));
    // The cookie of another host never travels.
    QVERIFY(!QByteArray::fromStdString(guarded.seen().lastCookie).contains("other=host"));
}

void TstDirectDownload::refererOfAPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("movie");
    QTest::addColumn<QString>("referer");

    QTest::newRow("http page") << "http://a.test/dir/page.html?x=1" << "http://b.test/m.swf"
                               << "http://a.test/dir/page.html?x=1";
    // The user name, password and fragment are dropped from the Referer; the query is kept, as the
    // first row shows.
    QTest::newRow("fragment and user dropped") << "https://me:pw@a.test/p.html#top" << "https://a.test/m.swf"
                                               << "https://a.test/p.html";
    // An https page sends no Referer to an http movie; the opposite way, shown in the next row, it
    // does.
    QTest::newRow("https page, http movie") << "https://a.test/p.html" << "http://a.test/m.swf" << QString();
    QTest::newRow("http page, https movie") << "http://a.test/p.html" << "https://a.test/m.swf"
                                            << "http://a.test/p.html";
    // A local page, or no page, gives no Referer.
    QTest::newRow("local page") << "file:///home/me/p.html" << "http://a.test/m.swf" << QString();
    QTest::newRow("no page") << QString() << "http://a.test/m.swf" << QString();
    // Blanks around the page address are trimmed.
    QTest::newRow("spaces around") << "  http://a.test/p.html " << "http://a.test/m.swf" << "http://a.test/p.html";
}

void TstDirectDownload::refererOfAPage()
{
    QFETCH(QString, page);
    QFETCH(QString, movie);
    QFETCH(QString, referer);
    QCOMPARE(zv::refererFor(page, movie), referer);
}


#include "tst_directdownload.moc"
