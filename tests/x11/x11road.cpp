/*
 * Walks one capture on a live X display through a Session: it starts the browser or the native
 * messaging host, drives menus, keys and clicks through the session's xdotool calls, and checks
 * each step by counting pixel colours in fresh screen grabs. Steps must run in order, because each
 * one stores what the next ones need: the browser's process and window rectangle, the main
 * window's id and rectangle, and the highlighted row. Every check polls with a deadline. On a miss
 * it goes through fail(), which records the reason, saves a screenshot when ZV_X11_SHOTS is set,
 * and returns false so the step can return it directly.
 */
#include "x11road.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QRegularExpression>

namespace zv::x11 {

namespace {

// The deadline for a step that waits on one window or one change on the screen: 30 s.
constexpr int kStepMs = 30000;
// Window-title patterns for the xdotool name search, anchored at both ends so only the whole title
// matches.
const QString kMainTitle = QStringLiteral("^Zorvane 1\\.9$");
const QString kFavoritesTitle = QStringLiteral("^Zorvane收藏夹管理$");
const QString kEditorTitle = QStringLiteral("^增加收藏夹$");
const QString kDownloadTitle = QStringLiteral("^文件下载$");
const QString kFolderChooserTitle = QStringLiteral("^选择Flash文件的保存路径：$");
// The editor's browse button, in its client area (twips / 15).
const QRect kBrowseButton(320, 56, 63, 21);

// The list's rows, below its header.
QRect listRows(const QRect& main)
{
    // The list's rows in screen coordinates: 2 px in from the list's sides, below a 28 px header.
    // With the main window at (100,200), the rows start at (102,278) and cover 539x110 pixels.
    return QRect(main.topLeft() + QPoint(kListRect.left() + 2, kListRect.top() + 28),
                 QSize(kListRect.width() - 4, kListRect.height() - 30));
}

// Rows of text on the list's white: a window that is still black has the
// dark pixels but not the white.
bool listShowsRows(const QImage& screen, const QRect& main)
{
    // A rows area of 539x110 = 59290 pixels needs more than 19763 near-white pixels (within 8 per
    // channel) and more than 300 pixels whose grey is below 110.
    const QRect rows = listRows(main);
    const int area = rows.width() * rows.height();
    return countNear(screen, rows, 0xFFFFFF, 8) > area / 3 && countDark(screen, rows, 110) > 300;
}

} // namespace

// The browser is stopped before the host. Each gets 10 s to end after terminate() and another 5 s
// after kill(), and one that is already stopped or was never started is skipped.
Road::~Road()
{
    for (QProcess* process : {m_browser.get(), m_host.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    // With ZV_X11_SHOTS set, the browser's output is kept beside the screens.
    const QString shots = qEnvironmentVariable("ZV_X11_SHOTS");
    // The log is copied only when the directory exists or can be made.
    if (!shots.isEmpty() && QDir().mkpath(shots))
        QFile::copy(m_logs.filePath(QStringLiteral("iexplore.log")),
                    QDir(shots).filePath(QStringLiteral("iexplore.log")));
}

// Reads the temporary log that openBrowser sends the browser's merged output to. It returns an
// empty string when the log cannot be opened.
QString Road::browserOutput() const
{
    QFile log(m_logs.filePath(QStringLiteral("iexplore.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    // Only the last 4000 bytes are kept, so failure messages stay short.
    if (log.size() > 4000)
        log.seek(log.size() - 4000);
    return QString::fromUtf8(log.readAll());
}

// Returns the saved file's path, or an empty string when ZV_X11_SHOTS is unset or the image cannot
// be saved. Files are numbered in the order they are taken, e.g. "1-dialog.png", then
// "2-failure.png".
QString Road::keepScreen(const QString& name)
{
    // With ZV_X11_SHOTS set, screens of the road are kept there.
    const QString shots = qEnvironmentVariable("ZV_X11_SHOTS");
    if (shots.isEmpty())
        return {};
    QDir().mkpath(shots);
    // The counter goes up before the save, so a failed save still uses a number.
    const QString file = QDir(shots).filePath(QStringLiteral("%1-%2.png").arg(++m_shots).arg(name));
    return m_x.screen().save(file) ? file : QString();
}

// Always returns false, so that any step can end with "return fail(...)". why() then gives the
// reason.
bool Road::fail(const QString& why)
{
    m_why = why;
    const QString file = keepScreen(QStringLiteral("failure"));
    if (!file.isEmpty())
        m_why += QStringLiteral(" (screen: %1)").arg(file);
    return false;
}

// Polls the visible windows with names matching regex every 20 ms. When several match, the last id
// listed is taken. An id of 0 counts as not found.
std::optional<quint64> Road::waitForWindow(const QString& regex, int timeoutMs)
{
    quint64 found = 0;
    Session::waitFor(
        [&] {
            const QList<quint64> ids = m_x.windowsNamed(regex);
            if (!ids.isEmpty())
                found = ids.last();
            return found != 0;
        },
        timeoutMs, 20);
    if (!found)
        return std::nullopt;
    return found;
}

// The preview's place depends on m_mainRect, so it needs waitForList first. It counts as showing
// stage when more than a third of its pixels match the colour: 195x119 = 23205 pixels, so more
// than 7735.
bool Road::previewShows(const QImage& screen, quint32 stage) const
{
    const QRect preview(inMain(kPreviewRect.topLeft()), kPreviewRect.size());
    // The stage keeps its proportions inside the player: most of it is the
    // stage colour, the rest the moving rectangle and the margins.
    return countNear(screen, preview, stage) > preview.width() * preview.height() / 3;
}

// The browser's output is merged into iexplore.log in the temporary directory, where
// browserOutput() reads it.
bool Road::openBrowser(const QString& appDir, const QString& url)
{
    m_browser = m_x.launch(QDir(appDir).filePath(QStringLiteral("iexplore")), {url},
                           m_logs.filePath(QStringLiteral("iexplore.log")));
    if (!m_browser->waitForStarted(10000))
        return fail(QStringLiteral("the browser does not start: ") + m_browser->errorString());
    // Up to 60 s for a visible window whose title ends in " - iexplore".
    const auto window = waitForWindow(QStringLiteral(" - iexplore$"), 60000);
    if (!window)
        return fail(QStringLiteral("no browser window on the screen; it said: ") + browserOutput());
    m_browserWindow = *window;
    m_x.focus(m_browserWindow);
    // Polls every 200 ms for up to 90 s. Each round refreshes m_browserRect, which openPageMenu
    // later uses to place its right-click, and looks for more than 4000 pixels of the intro
    // movie's stage colour inside the browser window.
    const bool playing = Session::waitFor(
        [this] {
            const auto rect = m_x.geometry(m_browserWindow);
            if (!rect)
                return false;
            m_browserRect = *rect;
            return countNear(m_x.screen(), m_browserRect, kIntroStage) > 4000;
        },
        90000, 200);
    if (!playing)
        return fail(QStringLiteral("the page's first movie does not play on the screen; the browser said: ")
                    + browserOutput());
    return true;
}

bool Road::openHostWindow(const QString& hostProgram, const QByteArray& input)
{
    // A host left from an earlier window gets up to 10 s to end before a new one is started. The
    // result is not checked.
    if (m_host && m_host->state() != QProcess::NotRunning)
        m_host->waitForFinished(10000); // the last window's host answers and ends
    const QString log = m_logs.filePath(QStringLiteral("zorvane-host.log"));
    m_host = m_x.launch(hostProgram, {}, log);
    if (!m_host->waitForStarted(10000))
        return fail(QStringLiteral("the host does not start: ") + m_host->errorString());
    // The whole message is written and the write channel closed, so the host reads its input up to
    // end-of-file.
    m_host->write(input);
    m_host->closeWriteChannel();
    // The failure text is built only when neither window comes. At that point it reads the host's
    // log, or adds nothing if the log cannot be opened.
    return waitForMainWindowOrBox([log] {
        QFile said(log);
        return QStringLiteral("the host opened no main window; it said: ")
            + (said.open(QIODevice::ReadOnly) ? QString::fromUtf8(said.readAll()) : QString());
    });
}

// Needs openBrowser to have succeeded: it uses m_browser and m_browserRect. A menu counts as shown
// once the browser process owns a visible window that was not in the snapshot taken before the
// click.
bool Road::openPageMenu(qint64* elapsedMs)
{
    const qint64 pid = m_browser->processId();
    const QList<quint64> before = m_x.windowsOf(pid);
    // Beside the page's heading: the page, not a movie.
    const QPoint blank(m_browserRect.right() - 60, m_browserRect.top() + 70);
    QElapsedTimer clock;
    clock.start();
    // Button 3 is the right button. The clock starts before the click, so elapsedMs includes the
    // time the click call takes.
    m_x.click(blank, 3);
    const bool shown = Session::waitFor(
        [&] {
            const QList<quint64> now = m_x.windowsOf(pid);
            for (quint64 id : now) {
                if (!before.contains(id))
                    return true;
            }
            return false;
        },
        10000, 5);
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    if (!shown)
        return fail(QStringLiteral("no menu within 10 s of the right-click"));
    return true;
}

bool Road::chooseLastEntry()
{
    // In a menu without a highlighted entry, Up goes to the last one.
    m_x.key(QStringLiteral("Up"));
    m_x.key(QStringLiteral("Return"));
    return waitForMainWindowOrBox([this] {
        return QStringLiteral("the entry opened no main window; the browser said: ") + browserOutput();
    });
}

// Succeeds on either the main window or the favorites box. When only the box is up, m_main is set
// to 0, and answerFirstRunBox and then waitForList supply the real id.
bool Road::waitForMainWindowOrBox(const std::function<QString()>& failure)
{
    const bool opened = Session::waitFor(
        [this] { return !m_x.windowsNamed(kMainTitle).isEmpty() || !m_x.windowsNamed(kFavoritesTitle).isEmpty(); },
        kStepMs);
    if (!opened)
        return fail(failure());
    m_main = m_x.windowsNamed(kMainTitle).value(0);
    return true;
}

// Order: find the box, check that it is painted, focus it, press Enter, then wait for every window
// with its title to be gone.
bool Road::answerFirstRunBox()
{
    const auto box = waitForWindow(kFavoritesTitle, kStepMs);
    if (!box)
        return fail(QStringLiteral("no box about the missing favorites"));
    if (!dialogIsDrawn(*box, QStringLiteral("the box about the missing favorites")))
        return false;
    m_x.focus(*box);
    m_x.key(QStringLiteral("Return"));
    if (!Session::waitFor([this] { return m_x.windowsNamed(kFavoritesTitle).isEmpty(); }, kStepMs))
        return fail(QStringLiteral("the favorites box does not go with Enter"));
    return true;
}

// The clock covers both finding the main window and the rows being painted.
bool Road::waitForList(qint64* elapsedMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto main = waitForWindow(kMainTitle, kStepMs);
    if (!main)
        return fail(QStringLiteral("no main window"));
    m_main = *main;
    // Every 20 ms for up to 60 s. Each round refreshes m_mainRect, which inMain, windowIsDrawn and
    // tickRows use afterwards.
    const bool listed = Session::waitFor(
        [this] {
            const auto rect = m_x.geometry(m_main);
            if (!rect)
                return false;
            m_mainRect = *rect;
            return listShowsRows(m_x.screen(), m_mainRect);
        },
        60000, 20);
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    if (!listed)
        return fail(QStringLiteral("the list shows no rows on the screen; the browser said: ") + browserOutput());
    return true;
}

// Polls every 100 ms until, inside the window's rectangle, under a tenth of the pixels are black
// (within 8), over half are light grey (0xEFEFEF within 20), and more than 40 are dark. For a
// 400x150 dialog that means under 6000 black, over 30000 light, and over 40 dark. The figures from
// the last poll go into the failure reason.
bool Road::dialogIsDrawn(quint64 window, const QString& what)
{
    QString facts;
    const bool drawn = Session::waitFor(
        [&] {
            const auto rect = m_x.geometry(window);
            if (!rect)
                return false;
            const QImage screen = m_x.screen();
            const int area = rect->width() * rect->height();
            const int black = countNear(screen, *rect, 0x000000, 8);
            const int light = countNear(screen, *rect, 0xEFEFEF, 20);
            const int text = countDark(screen, *rect, 110);
            facts = QStringLiteral("%1x%2 at %3,%4: black %5, light %6, dark %7 of %8 pixels")
                        .arg(rect->width())
                        .arg(rect->height())
                        .arg(rect->x())
                        .arg(rect->y())
                        .arg(black)
                        .arg(light)
                        .arg(text)
                        .arg(area);
            return black < area / 10 && light > area / 2 && text > 40;
        },
        kStepMs, 100);
    if (!drawn)
        return fail(QStringLiteral("%1 is not drawn on the screen: %2").arg(what, facts));
    // A screenshot of each drawn dialog is kept when ZV_X11_SHOTS is set.
    keepScreen(QStringLiteral("dialog"));
    return true;
}

bool Road::windowIsDrawn(QString* detail)
{
    // The window keeps its native window from the first show on: one made
    // anew under the first movie is never painted.
    const QList<quint64> now = m_x.windowsNamed(kMainTitle);
    // Fails when no main window is visible, when one with another id is visible, or when more than
    // one is visible. Only the single id m_main passes.
    if (now != QList<quint64>{m_main}) {
        QStringList ids;
        for (quint64 id : now)
            ids << QString::number(id);
        return fail(QStringLiteral("the main window %1 is now %2").arg(m_main).arg(ids.join(QLatin1Char(' '))));
    }
    const QImage screen = m_x.screen();
    // The test uses m_mainRect as waitForList last stored it; it does not read the window's
    // geometry again.
    const int area = m_mainRect.width() * m_mainRect.height();
    const int black = countNear(screen, m_mainRect, 0x000000, 8);
    const QRect rows = listRows(m_mainRect);
    const int white = countNear(screen, rows, 0xFFFFFF, 8);
    const int text = countDark(screen, rows, 110);
    const QString facts = QStringLiteral("black %1 of %2 pixels; list rows: %3 white, %4 dark")
                              .arg(black)
                              .arg(area)
                              .arg(white)
                              .arg(text);
    if (detail)
        *detail = facts;
    // Fails when more than a fifth of the window is black, fewer than a third of the row pixels
    // are white, or fewer than 300 row pixels are dark.
    if (black > area / 5 || white < rows.width() * rows.height() / 3 || text < 300)
        return fail(QStringLiteral("the main window is not drawn: ") + facts);
    return true;
}

bool Road::highlightFirstRow(quint32 stage, qint64* elapsedMs)
{
    // A click into the list gives it the focus; Home highlights row 1.
    m_x.click(inMain(QPoint(300, kListRect.bottom() - 10)));
    QElapsedTimer clock;
    clock.start();
    // The wall-clock stamp is taken just before the key, so lastHighlightStamps() can be lined up
    // with the programs' traces.
    m_firstStamp = QDateTime::currentMSecsSinceEpoch();
    m_x.key(QStringLiteral("Home"));
    // tickRows measures row positions from this row number, so it must match the row the key
    // highlights.
    m_highlighted = 1;
    const bool shown = Session::waitFor([&] { return previewShows(m_x.screen(), stage); }, kStepMs, 10);
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    if (!shown)
        return fail(QStringLiteral("the preview does not show row 1's stage colour"));
    return true;
}

bool Road::highlightNextRow(quint32 stage, qint64* elapsedMs)
{
    QElapsedTimer clock;
    clock.start();
    m_nextStamp = QDateTime::currentMSecsSinceEpoch();
    m_x.key(QStringLiteral("Down"));
    // Each Down moves m_highlighted one row further. Nothing here checks the list's end.
    ++m_highlighted;
    const bool shown = Session::waitFor([&] { return previewShows(m_x.screen(), stage); }, kStepMs, 10);
    if (elapsedMs)
        *elapsedMs = clock.elapsed();
    if (!shown)
        return fail(QStringLiteral("the preview does not show the next row's stage colour"));
    return true;
}

bool Road::previewComesBack(quint32 stage)
{
    if (!Session::waitFor([&] { return previewShows(m_x.screen(), stage); }, kStepMs, 10)) {
        keepScreen(QStringLiteral("preview-lost"));
        return fail(QStringLiteral("the preview does not show the highlighted movie again"));
    }
    return true;
}

// Checks the window and the preview about every 200 ms until forMs has passed. The last round can
// run past forMs by one check plus one pause.
bool Road::staysDrawn(quint32 stage, int forMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < forMs) {
        if (!windowIsDrawn())
            return false;
        if (!previewShows(m_x.screen(), stage))
            return fail(QStringLiteral("the preview stopped showing its movie"));
        // A condition that is never true turns waitFor into a 200 ms pause that still handles
        // events.
        Session::waitFor([] { return false; }, 200);
    }
    return true;
}

// Needs a row highlighted by highlightFirstRow or highlightNextRow, and m_mainRect from
// waitForList. All the clicks are placed from one screenshot taken before the first click.
bool Road::tickRows(int first, int count)
{
    // The highlighted row is the band of the selection's colour in the list;
    // it gives the rows' height and place.
    const QImage screen = m_x.screen();
    const QRect rows = listRows(m_mainRect);
    const int x = rows.right() - 8; // right of the addresses: no text in the band
    int top = -1;
    int bottom = -1;
    // The scan starts 10 px above the rows, so a band that begins right under the header is still
    // found at its top. It stops at the first non-band pixel after the band.
    for (int y = rows.top() - 10; y <= rows.bottom(); ++y) {
        const QRgb p = screen.pixel(x, y);
        const bool band = qBlue(p) > 150 && qRed(p) < 120; // the highlight, not white and not text
        if (band && top < 0)
            top = y;
        if (band)
            bottom = y;
        else if (top >= 0)
            break;
    }
    // The band must be at least 9 px tall before it is taken as a row.
    if (top < 0 || bottom - top < 8)
        return fail(QStringLiteral("no highlighted row in the list"));
    const int height = bottom - top + 1;
    const int highlighted = m_highlighted; // 1-based row of the band
    for (int row = first; row < first + count; ++row) {
        // Example: a band from y=300 to y=317 has a height of 18. With row 2 highlighted, row 1 is
        // clicked at 300 + (1-2)*18 + 9 = 291, and row 3 at 327.
        const int centre = top + (row - highlighted) * height + height / 2;
        // The check box sits at the start of the row.
        m_x.click(QPoint(m_mainRect.left() + 12, centre));
    }
    return true;
}

bool Road::pickFirstFavorite()
{
    // The favorites list's rectangle on the screen. Its centre gets the right-click, and its first
    // line is checked later.
    const QRect packs(inMain(kPackListRect.topLeft()), kPackListRect.size());
    const QList<quint64> before = m_x.windowsOf(m_browser->processId());
    m_x.click(packs.center(), 3);
    const bool menu = Session::waitFor(
        [&] {
            for (quint64 id : m_x.windowsOf(m_browser->processId())) {
                if (!before.contains(id))
                    return true;
            }
            return false;
        },
        kStepMs, 10);
    if (!menu)
        return fail(QStringLiteral("no favorites menu"));
    // Down from a menu with no highlighted entry picks the first entry.
    m_x.key(QStringLiteral("Down"));
    m_x.key(QStringLiteral("Return"));
    const auto editor = waitForWindow(kEditorTitle, kStepMs);
    if (!editor)
        return fail(QStringLiteral("the favorite editor does not open"));
    if (!dialogIsDrawn(*editor, QStringLiteral("the favorite editor")))
        return false;
    if (!folderChooserIsDrawn(*editor))
        return false;
    m_x.focus(*editor);
    m_x.key(QStringLiteral("Escape"));
    if (!Session::waitFor([this] { return m_x.windowsNamed(kEditorTitle).isEmpty(); }, kStepMs))
        return fail(QStringLiteral("the favorite editor does not close with Escape"));
    // The list has read the store: its first line is no longer blank (text,
    // or the selection when the favorite is remembered).
    const QRect firstLine(packs.left() + 4, packs.top() + 2, packs.width() - 8, 16);
    const int lineArea = firstLine.width() * firstLine.height();
    // The line counts as filled once at least 21 of its pixels are not near-white.
    if (!Session::waitFor([&] { return countNear(m_x.screen(), firstLine, 0xFFFFFF, 8) < lineArea - 20; },
                          kStepMs))
        return fail(QStringLiteral("the favorites list shows no favorite"));
    m_x.click(firstLine.center());
    keepScreen(QStringLiteral("favorite"));
    return true;
}

// The browse button is placed from the editor's top-left corner plus the button's centre. With
// QRect's centre that offset is (351,66).
bool Road::folderChooserIsDrawn(quint64 editor)
{
    const auto rect = m_x.geometry(editor);
    if (!rect)
        return fail(QStringLiteral("the favorite editor has no place on the screen"));
    m_x.click(rect->topLeft() + kBrowseButton.center());
    const auto chooser = waitForWindow(kFolderChooserTitle, kStepMs);
    if (!chooser)
        return fail(QStringLiteral("the browse button opens no folder chooser"));
    if (!dialogIsDrawn(*chooser, QStringLiteral("the folder chooser")))
        return false;
    m_x.focus(*chooser);
    m_x.key(QStringLiteral("Escape"));
    if (!Session::waitFor([this] { return m_x.windowsNamed(kFolderChooserTitle).isEmpty(); }, kStepMs))
        return fail(QStringLiteral("the folder chooser does not close with Escape"));
    // Back to the editor, drawn again where the chooser was over it.
    return dialogIsDrawn(editor, QStringLiteral("the favorite editor after the folder chooser"));
}

// Needs waitForList first: the button is placed through inMain. The summary box gets up to 60 s,
// longer than a normal step, since it comes after the download.
bool Road::downloadAndConfirm()
{
    m_x.click(inMain(kDownloadButton.center()));
    const auto box = waitForWindow(kDownloadTitle, 60000);
    if (!box)
        return fail(QStringLiteral("no download summary box"));
    if (!dialogIsDrawn(*box, QStringLiteral("the download summary box")))
        return false;
    m_x.focus(*box);
    m_x.key(QStringLiteral("Return"));
    if (!Session::waitFor([this] { return m_x.windowsNamed(kDownloadTitle).isEmpty(); }, kStepMs))
        return fail(QStringLiteral("the summary box does not go with Enter"));
    return true;
}

// Focus comes first, so the Escape key goes to the main window and not to whatever had focus.
bool Road::closeWithEscape()
{
    m_x.focus(m_main);
    m_x.key(QStringLiteral("Escape"));
    if (!Session::waitFor([this] { return m_x.windowsNamed(kMainTitle).isEmpty(); }, kStepMs))
        return fail(QStringLiteral("Escape does not close the main window"));
    return true;
}

} // namespace zv::x11
