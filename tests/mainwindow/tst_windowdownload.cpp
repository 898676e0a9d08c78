/*
 * Tests the window's download command end to end. A loopback TestHttpServer serves a quick movie
 * and a slow chunked one, files are saved to a real folder named by the favorite, and
 * ScriptedMessageBoxes records boxes and gives queued answers. initTestCase registers the routes
 * and starts the server once. init rebuilds the temporary directory, the movies folder, a Path.txt
 * with one favorite pointing at it, a hive remembering that favorite, and a new QtTransfer.
 * openWindow shows the window and waits for the start-up one-shot, so gstrSavePath is set before
 * each download. cmdDownLoad_Click returns only after the fetch ends. Any test that acts mid-fetch
 * therefore starts a single-shot timer first, which fires inside the fetch's event loop.
 */
#include "library/core/mflashdefdll.h"
#include "platform/desktop/dbusdesktop.h"
#include "fakes/fixedclock.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "support/testhttpserver.h"
#include "platform/transfer/qttransfer.h"
#include "zorvane/common/records.h"
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <httplib.h>
#include <thread>

using namespace zv;
using namespace zv::test;

namespace {
// A four-byte header followed by 2000 'm' bytes, 2004 bytes in all, compared byte for byte with
// the saved file.
const QByteArray kMovie = QByteArray("FWS\x0a", 4) + QByteArray(2000, 'm');
// The box texts the tests match against: done, network failure, and the question asked by Exit
// during a fetch.
const QString kDone = QStringLiteral("下载完毕");
const QString kNetwork = QStringLiteral("文件下载不成功，请检查网络连接是否正常！");
const QString kAskExit = QStringLiteral("正在下载，真的要退出吗？");

// The ways a person closes the main window.
enum ClosePath { EscapeKey, CloseBox, ExitButton };
} // namespace

// The download command in the main window: a real transfer against a
// loopback server, the favorite's folder on disk, the person answering boxes.
class TstWindowDownload : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void directDownloadSavesTheTickedRows();
    void secondFileUnreachable();
    void exitDuringAFetch_data();
    void exitDuringAFetch();
    void exitWhileIdleClosesAtOnce();
    void closeBoxDuringAFetch();
    void closePaths_data();
    void closePaths();
    void noTickedRowNoFavorite();
    void localFileMovieOnlyForALocalPage_data();
    void localFileMovieOnlyForALocalPage();

private:
    // m_transfer is created anew in each init, so ports() must be called after init.
    WindowPorts ports() { return WindowPorts{*m_settings, m_messages, m_clock, m_folders, m_desktop, *m_transfer}; }
    void openWindow();
    void tick(int row);
    QList<ShownBox> downloadBoxes() const;
    void closeBy(int path);
    QStringList movieFiles() const;

    TestHttpServer m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_target;
    std::unique_ptr<RegistryHive> m_hive;
    std::unique_ptr<RegistrySettings> m_settings;
    std::unique_ptr<QtTransfer> m_transfer;
    FixedClock m_clock;
    ScriptedMessageBoxes m_messages;
    ScriptedFolderChooser m_folders;
    DbusDesktop m_desktop;
    std::unique_ptr<LibraryState> m_state;
    // Held as a member so cleanup can control the order in which the window and the transfer are
    // destroyed.
    std::unique_ptr<frmZorvaneDLL> m_window;
};

void TstWindowDownload::initTestCase()
{
    m_server.server().Get("/movie.swf", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kMovie.toStdString(), "application/x-shockwave-flash");
    });
    // A movie that trickles in over about a second.
    m_server.server().Get("/slow.swf", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/x-shockwave-flash",
                                              [](size_t offset, httplib::DataSink& sink) {
                                                  // Ends once 2000 bytes have gone out. That is 20
                                                  // chunks of 100 bytes, each after a 60 ms pause,
                                                  // about 1.2 s in total, so a 300 ms timer fires
                                                  // while roughly the fifth chunk is in flight.
                                                  if (offset >= 20 * 100) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(60));
                                                  const std::string chunk(100, 's');
                                                  // Returning write's result stops the stream once a
                                                  // write fails, for example after the client has
                                                  // cancelled.
                                                  return sink.write(chunk.data(), chunk.size());
                                              });
    });
    QVERIFY(m_server.start());
}

void TstWindowDownload::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_target = m_dir->filePath(QStringLiteral("movies"));
    QVERIFY(QDir().mkpath(m_target));
    m_state = std::make_unique<LibraryState>(m_dir->path());
    QVERIFY(writeRecordFile(m_dir->filePath(QStringLiteral("Path.txt")),
                            {{QStringLiteral("动画"), m_target}}));
    m_hive = std::make_unique<RegistryHive>(m_dir->filePath(QStringLiteral("hive.reg")));
    m_settings = std::make_unique<RegistrySettings>(*m_hive);
    // The remembered favorite name makes activation select the one favorite and set its folder as
    // the save path.
    QVERIFY(m_settings->saveSetting(QStringLiteral("zorvane"), QStringLiteral("RuridAder"),
                                    QStringLiteral("RuridAderPath"), QStringLiteral("动画")));
    m_transfer = std::make_unique<QtTransfer>();
    m_messages = ScriptedMessageBoxes();
}

void TstWindowDownload::cleanup()
{
    // The window goes before the transfer, because the window's ports refer to *m_transfer.
    m_window.reset();
    m_transfer.reset();
}

void TstWindowDownload::openWindow()
{
    m_window = std::make_unique<frmZorvaneDLL>(*m_state, ports());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Download is enabled by the one-shot, so waiting for it also waits for activation to load the
    // favorite.
    QTRY_VERIFY(m_window->cmdDownLoad->isEnabled()); // the start-up one-shot ran
    QCOMPARE(m_state->gstrSavePath, m_target);
}

void TstWindowDownload::tick(int row)
{
    m_window->lsvFlashUrl->topLevelItem(row)->setCheckState(0, Qt::Checked);
}

QList<ShownBox> TstWindowDownload::downloadBoxes() const
{
    QList<ShownBox> boxes;
    for (const ShownBox& box : m_messages.shown) {
        // Keeps only boxes with the download title, so favorites boxes do not affect the counts.
        if (box.title == QStringLiteral("文件下载"))
            boxes.append(box);
    }
    return boxes;
}

void TstWindowDownload::directDownloadSavesTheTickedRows()
{
    openWindow();
    m_window->addMovieRow(QStringLiteral("a.swf"), m_server.url(QStringLiteral("/movie.swf")));
    m_window->addMovieRow(QStringLiteral("skipped.swf"), m_server.url(QStringLiteral("/movie.swf")));
    // Saved as "b.swf", showing the row name is trimmed before it is used as a file name.
    m_window->addMovieRow(QStringLiteral(" b.swf "), m_server.url(QStringLiteral("/movie.swf")));
    tick(0);
    tick(2);
    // Preset so the test can show the panel ends empty rather than restored.
    m_window->sbPanel1->setText(QStringLiteral("找到3个Flash文件地址"));

    QString panelDuringFetch;
    bool buttonDuringFetch = true;
    connect(m_transfer.get(), &QtTransfer::progress, this, [&] {
        // Keeps the last non-empty panel text seen during progress, along with the button state at
        // that moment.
        panelDuringFetch = m_window->sbPanel1->text().isEmpty() ? panelDuringFetch : m_window->sbPanel1->text();
        buttonDuringFetch = m_window->cmdDownLoad->isEnabled();
    });
    m_window->cmdDownLoad_Click();

    QCOMPARE(downloadBoxes().size(), 1);
    QCOMPARE(downloadBoxes().first().text, kDone);
    QFile a(QDir(m_target).filePath(QStringLiteral("a.swf")));
    QVERIFY(a.open(QIODevice::ReadOnly));
    QCOMPARE(a.readAll(), kMovie);
    QVERIFY(QFile::exists(QDir(m_target).filePath(QStringLiteral("b.swf"))));
    // Unticked rows are skipped.
    QVERIFY(!QFile::exists(QDir(m_target).filePath(QStringLiteral("skipped.swf"))));
    QVERIFY(panelDuringFetch.startsWith(QStringLiteral("正在下载：")));
    QVERIFY(!buttonDuringFetch);
    QVERIFY(m_window->cmdDownLoad->isEnabled());
    QCOMPARE(m_window->sbPanel1->text(), QString()); // the scan's result is not restored
    QVERIFY(!m_window->tmStutsBar->isActive());
}

void TstWindowDownload::secondFileUnreachable()
{
    openWindow();
    m_window->addMovieRow(QStringLiteral("a.swf"), m_server.url(QStringLiteral("/movie.swf")));
    // Port 1 on loopback is expected to refuse the connection. The result is one network box and
    // no done box, while the first file is still kept.
    m_window->addMovieRow(QStringLiteral("b.swf"), QStringLiteral("http://127.0.0.1:1/none.swf"));
    tick(0);
    tick(1);
    m_window->cmdDownLoad_Click();
    QCOMPARE(downloadBoxes().size(), 1);
    QCOMPARE(downloadBoxes().first().text, kNetwork);
    QVERIFY(QFile::exists(QDir(m_target).filePath(QStringLiteral("a.swf"))));
    QVERIFY(!QFile::exists(QDir(m_target).filePath(QStringLiteral("b.swf"))));
    QVERIFY(m_window->cmdDownLoad->isEnabled());
}

void TstWindowDownload::exitDuringAFetch_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("yes") << int(mb::Yes);
    QTest::newRow("no") << int(mb::No);
}

void TstWindowDownload::exitDuringAFetch()
{
    QFETCH(int, answer);
    openWindow();
    m_window->addMovieRow(QStringLiteral("slow.swf"), m_server.url(QStringLiteral("/slow.swf")));
    m_window->addMovieRow(QStringLiteral("next.swf"), m_server.url(QStringLiteral("/movie.swf")));
    tick(0);
    tick(1);
    // Queued before the fetch, so the Exit question receives it.
    m_messages.answerNext(answer);
    QString panelAfterExit;
    bool exitEnabled = true;
    bool sysEnabled = true;
    // Fires 300 ms in, while slow.swf is still streaming inside cmdDownLoad_Click's event loop.
    QTimer::singleShot(300, m_window.get(), [&] {
        m_window->cmdExit_Click();
        panelAfterExit = m_window->sbPanel1->text();
        exitEnabled = m_window->cmdExit->isEnabled();
        sysEnabled = m_window->cmdSys->isEnabled();
    });
    m_window->cmdDownLoad_Click();

    QVERIFY(!m_messages.shown.isEmpty());
    QCOMPARE(m_messages.shown.first().text, kAskExit);
    QCOMPARE(m_messages.shown.first().style, mb::YesNo | mb::Information);
    if (answer == mb::Yes) {
        QCOMPARE(panelAfterExit, QStringLiteral("正在准备退出，请稍候......"));
        QVERIFY(!exitEnabled);
        QVERIFY(!sysEnabled);
        // The question has the download title, so it is the one box counted; Yes brings no
        // summary.
        QCOMPARE(downloadBoxes().size(), 1); // only the question: no summary
        QTRY_VERIFY(!m_window->isVisible());
        QVERIFY(!m_state->gblnWindowOpen);
        // Yes cancels the fetch before next.swf starts.
        QVERIFY(!QFile::exists(QDir(m_target).filePath(QStringLiteral("next.swf"))));
    } else {
        QVERIFY(exitEnabled);
        // No lets the fetch run on: both files are saved and the done box comes last.
        QCOMPARE(downloadBoxes().last().text, kDone);
        QVERIFY(QFile::exists(QDir(m_target).filePath(QStringLiteral("slow.swf"))));
        QVERIFY(QFile::exists(QDir(m_target).filePath(QStringLiteral("next.swf"))));
        QVERIFY(m_window->isVisible());
    }
}

void TstWindowDownload::exitWhileIdleClosesAtOnce()
{
    openWindow();
    m_window->cmdExit_Click();
    QVERIFY(!m_window->isVisible());
    QVERIFY(downloadBoxes().isEmpty());
    QVERIFY(!m_state->gblnWindowOpen);
}

void TstWindowDownload::closeBoxDuringAFetch()
{
    openWindow();
    m_window->addMovieRow(QStringLiteral("slow.swf"), m_server.url(QStringLiteral("/slow.swf")));
    m_window->addMovieRow(QStringLiteral("next.swf"), m_server.url(QStringLiteral("/movie.swf")));
    tick(0);
    tick(1);
    // The close box during a fetch asks nothing. Neither file is saved and no box appears.
    QTimer::singleShot(300, m_window.get(), [&] { m_window->close(); });
    m_window->cmdDownLoad_Click();
    QVERIFY(!m_window->isVisible());
    QVERIFY(downloadBoxes().isEmpty()); // no summary over a closed window
    QVERIFY(!QFile::exists(QDir(m_target).filePath(QStringLiteral("slow.swf"))));
    QVERIFY(!QFile::exists(QDir(m_target).filePath(QStringLiteral("next.swf"))));
    // Hidden files are counted too, so a leftover partial file would fail this check.
    QCOMPARE(QDir(m_target).entryList(QDir::Files | QDir::Hidden).size(), 0); // no partial file either
}

void TstWindowDownload::closeBy(int path)
{
    switch (path) {
    case EscapeKey: {
        // Typed where the focus is; the list and the buttons leave Escape to the window.
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : m_window.get(), Qt::Key_Escape);
        break;
    }
    case CloseBox: {
        // What the window system sends when the title bar's close button is pressed.
        QCloseEvent close;
        // Sent to the native window handle, as the window system would, rather than calling
        // QWidget::close.
        QCoreApplication::sendEvent(m_window->windowHandle(), &close);
        break;
    }
    case ExitButton:
        QTest::mouseClick(m_window->cmdExit, Qt::LeftButton);
        break;
    }
}

void TstWindowDownload::closePaths_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<bool>("duringFetch");
    // Only an Exit during a fetch asks the question; a 0 queues no answer.
    QTest::addColumn<int>("answer"); // to the Exit question; 0: no question expected
    QTest::addColumn<bool>("closed");
    QTest::addColumn<QString>("summary"); // the last download box after the question; empty: none
    QTest::addColumn<QStringList>("saved");

    const QStringList both{QStringLiteral("next.swf"), QStringLiteral("slow.swf")};
    QTest::newRow("Escape, idle") << int(EscapeKey) << false << 0 << true << QString() << QStringList();
    QTest::newRow("close box, idle") << int(CloseBox) << false << 0 << true << QString() << QStringList();
    QTest::newRow("Exit, idle") << int(ExitButton) << false << 0 << true << QString() << QStringList();
    QTest::newRow("Escape, during a fetch") << int(EscapeKey) << true << 0 << true << QString() << QStringList();
    QTest::newRow("close box, during a fetch")
        << int(CloseBox) << true << 0 << true << QString() << QStringList();
    QTest::newRow("Exit, during a fetch, Yes")
        << int(ExitButton) << true << int(mb::Yes) << true << QString() << QStringList();
    // Only Exit answered No keeps the window open. Both files are saved, listed sorted by name.
    QTest::newRow("Exit, during a fetch, No") << int(ExitButton) << true << int(mb::No) << false << kDone << both;
}

// Every way of closing goes through the same query-unload: the window's open
// mark is cleared, and a running fetch is cancelled without a summary.
void TstWindowDownload::closePaths()
{
    QFETCH(int, path);
    QFETCH(bool, duringFetch);
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(QString, summary);
    QFETCH(QStringList, saved);

    openWindow();
    m_window->activateWindow();
    // The window must be active so that Escape reaches it through the focus widget.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QVERIFY(m_state->gblnWindowOpen);
    // Counts finished signals: one for each row where the window closes.
    QSignalSpy finished(m_window.get(), &QDialog::finished);
    if (!duringFetch) {
        closeBy(path);
    } else {
        m_window->addMovieRow(QStringLiteral("slow.swf"), m_server.url(QStringLiteral("/slow.swf")));
        m_window->addMovieRow(QStringLiteral("next.swf"), m_server.url(QStringLiteral("/movie.swf")));
        tick(0);
        tick(1);
        if (answer != 0)
            m_messages.answerNext(answer);
        bool wasFetching = false;
        QTimer::singleShot(300, m_window.get(), [&] {
            // Proves the close really happened while the transfer was still running.
            wasFetching = m_transfer->stillExecuting();
            closeBy(path);
        });
        m_window->cmdDownLoad_Click();
        QVERIFY(wasFetching);
    }

    QList<ShownBox> boxes = downloadBoxes();
    if (answer != 0) {
        QVERIFY(!boxes.isEmpty());
        // Removes the question, so any boxes left are summaries.
        QCOMPARE(boxes.takeFirst().text, kAskExit);
    }
    if (summary.isEmpty())
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.isEmpty() ? QString() : boxes.first().text));
    else
        QCOMPARE(boxes.last().text, summary);
    QCOMPARE(m_window->isVisible(), !closed);
    QCOMPARE(m_state->gblnWindowOpen, !closed);
    QCOMPARE(finished.size(), closed ? 1 : 0); // a modal run of the window would return
    QCOMPARE(movieFiles(), saved);
}

QStringList TstWindowDownload::movieFiles() const
{
    // Sorted by name, to match the expected "saved" list.
    return QDir(m_target).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void TstWindowDownload::noTickedRowNoFavorite()
{
    // Removed before the window is built, so no favorite loads and gstrSavePath stays empty.
    QFile::remove(m_dir->filePath(QStringLiteral("Path.txt")));
    m_window = std::make_unique<frmZorvaneDLL>(*m_state, ports());
    m_window->show();
    QTRY_VERIFY(m_window->cmdDownLoad->isEnabled());
    QCOMPARE(m_state->gstrSavePath, QString());
    m_window->addMovieRow(QStringLiteral("a.swf"), m_server.url(QStringLiteral("/movie.swf")));
    // With no ticked row, that check fails first. After a tick, the missing save folder fails
    // next; both report through the download box.
    m_window->cmdDownLoad_Click();
    QCOMPARE(downloadBoxes().size(), 1);
    QCOMPARE(downloadBoxes().first().text, QStringLiteral("没有选择要下载的文件！"));
    tick(0);
    m_window->cmdDownLoad_Click();
    QCOMPARE(downloadBoxes().last().text, QStringLiteral("没有选择文件保存目录！"));
    QVERIFY(m_window->cmdDownLoad->isEnabled());
}

// The window copies a local file only for a page that is a local file too;
// for a page from the web that movie fails with its own line, the others are
// still saved.
void TstWindowDownload::localFileMovieOnlyForALocalPage_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("copied");
    QTest::newRow("http page") << QStringLiteral("http://127.0.0.1/dir/page.html") << false;
    QTest::newRow("local page") << QStringLiteral("file:///home/u/page.html") << true;
}

void TstWindowDownload::localFileMovieOnlyForALocalPage()
{
    QFETCH(QString, page);
    QFETCH(bool, copied);
    // A file outside the movies folder, reached only through a file: URL.
    const QString secret = m_dir->filePath(QStringLiteral("secret"));
    QFile file(secret);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not for the web");
    file.close();
    // Set before the window opens: the page the movie rows are taken to come from.
    m_state->gstrCurrUrl = page;
    openWindow();
    m_window->addMovieRow(QStringLiteral("local.swf"), QUrl::fromLocalFile(secret).toString());
    m_window->addMovieRow(QStringLiteral("web.swf"), m_server.url(QStringLiteral("/movie.swf")));
    tick(0);
    tick(1);
    m_window->cmdDownLoad_Click();
    QCOMPARE(downloadBoxes().size(), 1);
    // For an http page, only local.swf fails, with its own line ending in a newline. web.swf is
    // still saved.
    QCOMPARE(downloadBoxes().first().text, copied ? kDone : QStringLiteral("文件local.swf下载不成功！\n"));
    QCOMPARE(QFile::exists(QDir(m_target).filePath(QStringLiteral("local.swf"))), copied);
    QVERIFY(QFile::exists(QDir(m_target).filePath(QStringLiteral("web.swf"))));
    QVERIFY(m_window->cmdDownLoad->isEnabled());
}

QTEST_MAIN(TstWindowDownload)
#include "tst_windowdownload.moc"
