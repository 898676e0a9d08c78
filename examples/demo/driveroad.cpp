/*
 * Drives one browser window through a scripted walk of a person's session and reports the outcome
 * through finished. start plans every phase as steps on the StepRunner in a fixed order (page,
 * main window, favorite, optional direct download, optional hand-off, close) and then starts it.
 * Conditions poll widgets found by object name, and actions click or type through widget events.
 * The context-menu entry and several buttons open modal windows, so runEntry does not return until
 * the library's main window closes, and every later step is polled from inside those nested event
 * loops. Member flags and lists carry state between a step's condition, its action and later
 * steps.
 */
#include "driveroad.h"
#include "browser/browsermainwindow.h"
#include "drivewidgets.h"
#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

namespace zv::drive {

namespace {

// runEntry also compares this with StepRunner::current: the menu page may end only while this
// final step is waiting.
constexpr char kLastStep[] = "the main window closes and the menu page ends";

template <typename T> T* childOf(QWidget* window, const QString& name)
{
    // A null window yields null, so a lookup on a window that is not shown just leaves the
    // condition false.
    return window ? window->findChild<T*>(name) : nullptr;
}

QString sameFolder(const QString& path)
{
    // Makes folder paths comparable: relative paths become absolute, and cleanPath drops trailing
    // separators and "." parts, so "/tmp/x/" and "/tmp/x/." both compare as "/tmp/x".
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

bool isSwfFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened, such as one not yet created, counts as not a movie.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than three bytes gives a shorter array, which matches neither signature.
    const QByteArray head = file.read(3);
    return head == "FWS" || head == "CWS";
}

Road::Road(zv::BrowserMainWindow* window, RoadOptions options, QObject* parent)
    : QObject(parent), m_window(window), m_options(std::move(options))
{
    // Each step's description is printed as it begins and flushed, so the log stays in order with
    // the other output.
    connect(&m_steps, &StepRunner::stepStarted, this, [](const QString& what) {
        std::printf("zv-demo-drive: %s\n", qPrintable(what));
        std::fflush(stdout);
    });
    connect(&m_steps, &StepRunner::failedWith, this, [this](const QString& message) {
        QString text = message;
        // Appends the message boxes or modal windows that are open, which usually explains why a
        // step timed out.
        const QString boxes = boxesOnScreen();
        if (!boxes.isEmpty())
            text += QStringLiteral("\n  on the screen: ") + boxes;
        emit finished(false, text);
    });
    connect(&m_steps, &StepRunner::allDone, this, [this] { emit finished(true, QString()); });
}

void Road::start()
{
    // These calls fix the order of the steps, and all of them must be added before m_steps.start
    // because the runner walks its list by index.
    planPage();
    planMainWindow();
    planFavorite();
    if (m_options.direct)
        planDirect();
    if (m_options.handoffTool >= 0)
        planHandoff();
    planClose();
    m_steps.start();
}

QWidget* Road::mainWindow() const
{
    // The window is found among the top-level windows by object name. It is null until the window
    // is shown, which the steps use to tell that it opened or closed.
    return visibleWindow(QStringLiteral("frmZorvaneDLL"));
}

QTreeWidget* Road::movieList() const
{
    return childOf<QTreeWidget>(mainWindow(), QStringLiteral("lsvFlashUrl"));
}

void Road::shot(const QString& name, QWidget* base, const QList<QWidget*>& over)
{
    // Without a shots folder no picture is taken and the counter does not advance.
    if (m_options.shotsDir.isEmpty() || !base)
        return;
    // The counter is bumped before formatting, so the first picture is "01-page.png" and a third
    // one named scan is "03-scan.png". A failed save still uses up its number.
    const QString file =
        QDir(m_options.shotsDir).filePath(QStringLiteral("%1-%2.png").arg(++m_shotNumber, 2, 10, QLatin1Char('0')).arg(name));
    if (saveShot(base, over, file)) {
        m_shots << file;
        std::printf("zv-demo-drive: screenshot %s\n", qPrintable(file));
    } else {
        std::printf("zv-demo-drive: could not write the screenshot %s\n", qPrintable(file));
    }
    std::fflush(stdout);
}

QString Road::boxesOnScreen() const
{
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Message boxes are reported by text and title, and any other visible modal window by
        // object name and title.
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            texts << QStringLiteral("\"%1\" (%2)").arg(box->text(), box->windowTitle());
        else if (widget->isVisible() && widget->isModal())
            texts << QStringLiteral("window %1 \"%2\"").arg(widget->objectName(), widget->windowTitle());
    }
    return texts.join(QStringLiteral(", "));
}

void Road::planPage()
{
    // Shared with the slot so it outlives this call. It turns true at the first successful load
    // and stays true even if a later load fails.
    auto loaded = std::make_shared<bool>(false);
    connect(m_window->page(), &QWebEnginePage::loadFinished, this, [loaded](bool ok) { *loaded = *loaded || ok; });
    m_steps.add(QStringLiteral("the page loads with its movies"), 60000, [this, loaded] {
        // The window is held by a QPointer, so a closed window makes the step wait until it times
        // out.
        if (!m_window || !*loaded)
            return false;
        // runJavaScript answers asynchronously. m_pageChecked keeps the 50 ms polls from sending a
        // new query while one is pending, and the answer resets it to false when the page is not
        // ready yet, so the next poll asks again.
        if (!m_pageChecked) {
            // The script-inserted movie is in the document once it is complete;
            // the player has put itself in place of the movies it plays.
            m_pageChecked = true;
            m_window->page()->runJavaScript(
                QStringLiteral("document.readyState === 'complete' && "
                               "document.querySelectorAll('embed, object, ruffle-embed, ruffle-object').length > 0"),
                [this](const QVariant& answer) {
                    m_pageReady = answer.toBool();
                    m_pageChecked = m_pageReady;
                });
        }
        return m_pageReady;
    });
    m_steps.pause(QStringLiteral("the page's players start"), 3000, [this] { shot(QStringLiteral("page"), m_window); });
    // Held in a shared QPointer so that the next step can tell whether the menu still exists after
    // the pause.
    auto menu = std::make_shared<QPointer<QMenu>>();
    // The condition is always true, so the action runs on the first poll and pops the menu up at a
    // fixed point of the view.
    m_steps.add(QStringLiteral("right-click the page"), 1000, [] { return true; }, [this, menu] {
        *menu = m_window->createContextMenu(m_window->view());
        (*menu)->popup(m_window->view()->mapToGlobal(QPoint(560, 520)));
    });
    m_steps.pause(QStringLiteral("the context menu shows; choose \"") + m_options.menuEntry + QStringLiteral("\""), 500,
                  [this, menu] {
                      if (!*menu)
                          return m_steps.fail(QStringLiteral("the page's context menu did not open"));
                      QAction* entry = nullptr;
                      // Entries are matched on their data, not their text; when several match, the
                      // last one wins.
                      for (QAction* action : (*menu)->actions()) {
                          if (action->data().toString() == m_options.menuEntry)
                              entry = action;
                      }
                      if (!entry)
                          return m_steps.fail(QStringLiteral("the page's context menu has no entry \"%1\"")
                                                  .arg(m_options.menuEntry));
                      (*menu)->setActiveAction(entry); // the pointer rests on it
                      // The menu goes in as a raw widget so that the picture shows it over the
                      // page.
                      shot(QStringLiteral("context-menu"), m_window, {menu->data()});
                      (*menu)->close();
                      (*menu)->deleteLater();
                      // runEntry blocks until the menu page ends, so the rest of the road runs
                      // while this action is still on the stack.
                      runEntry();
                  });
}

void Road::runEntry()
{
    // Runs the menu page; the library's main window is modal inside this call.
    const MenuScriptResult result = m_window->runMenuExtension(m_options.menuEntry, m_window->menuArguments());
    // The final step's condition reads this flag.
    m_entryEnded = true;
    // If the run succeeds but returns while any other step is current, the window closed too
    // early, and that also fails the road.
    if (!result.ok())
        m_steps.fail(QStringLiteral("the menu page failed: ") + result.message);
    else if (m_steps.current() != QLatin1String(kLastStep))
        m_steps.fail(QStringLiteral("the menu page ended before this step: ") + m_steps.current());
}

void Road::planMainWindow()
{
    m_steps.add(QStringLiteral("the library's main window opens"), 30000, [this] { return mainWindow() != nullptr; });
    // Without favorites the window says so when it first shows; the person
    // answers and goes on (the favorite comes later on the road).
    auto since = std::make_shared<QElapsedTimer>();
    // The clock starts at the first poll of this step. The condition holds as soon as a box shows,
    // or after 3 s without one, so a missing notice is not an error.
    m_steps.add(QStringLiteral("the notice that no favorite is set, when it shows: answer it"), 10000, [since] {
        if (!since->isValid())
            since->start();
        return visibleMessageBox() != nullptr || since->elapsed() > 3000;
    }, [this] {
        QMessageBox* box = visibleMessageBox();
        // No box showed within those 3 s, so there is nothing to answer.
        if (!box)
            return;
        // A box with any other title is unexpected here and stops the road with its text.
        if (box->windowTitle() != QStringLiteral("Zorvane收藏夹管理"))
            return m_steps.fail(QStringLiteral("unexpected box \"%1\" (%2)").arg(box->text(), box->windowTitle()));
        std::printf("zv-demo-drive: the box says \"%s\"\n", qPrintable(box->text()));
        shot(QStringLiteral("no-favorite"), mainWindow(), {box});
        box->button(QMessageBox::Ok)->click();
    });
    m_steps.add(QStringLiteral("the scan lists the page's movies (at least four)"), 30000, [this] {
        QTreeWidget* list = movieList();
        if (!list)
            return false;
        // The row count must reach four and then stay unchanged for a second. m_lastRowCount
        // starts at -1, so the first poll records the time. For example, if the rows go from 2 to
        // 5 at 10.0 s and stay at 5, the condition holds from 11.0 s.
        const int rows = list->topLevelItemCount();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (rows != m_lastRowCount) {
            m_lastRowCount = rows;
            m_rowsStableSince = now;
        }
        return rows >= 4 && now - m_rowsStableSince >= 1000;
    }, [this] {
        std::printf("zv-demo-drive: %d movies listed\n", m_lastRowCount);
        shot(QStringLiteral("scan"), mainWindow());
        // Highlight the first movie: its preview plays.
        QTreeWidget* list = movieList();
        // Clicking the centre of row 0 selects the first movie.
        const QRect row = list->visualItemRect(list->topLevelItem(0));
        click(list->viewport(), row.center());
    });
    m_steps.pause(QStringLiteral("the highlighted movie plays in the preview"), 1500, [this] {
        shot(QStringLiteral("preview"), mainWindow());
    });
}

void Road::planFavorite()
{
    m_steps.add(QStringLiteral("right-click the favorites list"), 1000, [] { return true; }, [this] {
        auto* packs = childOf<QListWidget>(mainWindow(), QStringLiteral("lstPack"));
        if (!packs)
            return m_steps.fail(QStringLiteral("the main window has no favorites list"));
        // A right-click near the top left of the list's viewport opens its menu.
        click(packs->viewport(), QPoint(20, 10), true);
    });
    m_steps.add(QStringLiteral("the favorites menu opens; choose \"增加\""), 5000, [this] {
        // The menu is a child of the main window, so it is looked up there and not among the
        // top-level windows.
        auto* menu = childOf<QMenu>(mainWindow(), QStringLiteral("mnuPack"));
        return menu && menu->isVisible();
    }, [this] {
        auto* menu = childOf<QMenu>(mainWindow(), QStringLiteral("mnuPack"));
        auto* add = childOf<QAction>(mainWindow(), QStringLiteral("mnuAdd"));
        if (!add || !add->isEnabled())
            return m_steps.fail(QStringLiteral("the favorites menu has no enabled \"增加\""));
        // Making the entry active and pressing Return triggers it as keyboard use would. The
        // editor it opens blocks inside pressReturn while the next steps keep polling.
        menu->setActiveAction(add);
        pressReturn(menu); // the editor is modal inside this call
    });
    m_steps.add(QStringLiteral("the favorite editor opens; type a name, press \"浏览 ...\""), 10000,
                [] { return visibleWindow(QStringLiteral("frmflashaddPackDll")) != nullptr; }, [this] {
                    QWidget* editor = visibleWindow(QStringLiteral("frmflashaddPackDll"));
                    auto* name = childOf<QLineEdit>(editor, QStringLiteral("txtPackName"));
                    auto* browse = childOf<QPushButton>(editor, QStringLiteral("cmdPath"));
                    if (!name || !browse)
                        return m_steps.fail(QStringLiteral("the favorite editor lacks its name box or browse button"));
                    name->setFocus();
                    // Selecting all first makes the typed name replace whatever the box held.
                    name->selectAll();
                    typeText(name, m_options.favoriteName);
                    browse->click(); // the folder dialog is modal inside this call
                });
    m_steps.add(QStringLiteral("the folder dialog opens; choose the target folder"), 10000,
                [] { return visibleWindowOf<QFileDialog>() != nullptr; }, [this] {
                    // This only navigates the dialog; the next step waits until its directory has
                    // really changed before accepting.
                    visibleWindowOf<QFileDialog>()->setDirectory(m_options.targetDir);
                });
    m_steps.add(QStringLiteral("the folder dialog shows the target folder; accept it"), 5000, [this] {
        QFileDialog* dialog = visibleWindowOf<QFileDialog>();
        // Both sides pass through sameFolder, so spelling differences such as a trailing separator
        // do not keep the step waiting.
        return dialog && sameFolder(dialog->directory().absolutePath()) == sameFolder(m_options.targetDir);
    }, [this] {
        QFileDialog* dialog = visibleWindowOf<QFileDialog>();
        shot(QStringLiteral("folder-dialog"), dialog);
        // As the dialog's Choose button does.
        static_cast<QDialog*>(dialog)->accept();
    });
    // The clock starts on the first poll that finds the dialog gone and the box showing another
    // folder.
    auto asked = std::make_shared<QElapsedTimer>();
    m_steps.add(QStringLiteral("the editor's folder box shows the target folder"), 10000, [this, asked] {
        QWidget* editor = visibleWindow(QStringLiteral("frmflashaddPackDll"));
        auto* path = childOf<QLineEdit>(editor, QStringLiteral("txtPackPath"));
        // The box is not judged while the dialog is still open.
        if (!path || visibleWindowOf<QFileDialog>())
            return false;
        if (sameFolder(path->text()) == sameFolder(m_options.targetDir))
            return true;
        if (!asked->isValid())
            asked->start();
        // After 3 s of a wrong folder, the path is written into the box directly and a note
        // records it; the next poll then finds a match.
        if (asked->elapsed() > 3000) {
            // The dialog closed without handing the folder over.
            path->setText(m_options.targetDir);
            m_notes << QStringLiteral("the folder dialog did not hand the folder over; it was put in the editor's box");
        }
        return false;
    }, [this] {
        QWidget* editor = visibleWindow(QStringLiteral("frmflashaddPackDll"));
        shot(QStringLiteral("favorite-editor"), mainWindow(), {editor});
        // Saving closes the editor, which ends the modal call made earlier by pressReturn.
        childOf<QPushButton>(editor, QStringLiteral("cmdSave"))->click();
    });
    m_steps.add(QStringLiteral("the editor closes; the new favorite is current"), 10000, [this] {
        if (visibleWindow(QStringLiteral("frmflashaddPackDll")))
            return false;
        auto* packs = childOf<QListWidget>(mainWindow(), QStringLiteral("lstPack"));
        // The new favorite must be the current item, compared by its exact text.
        return packs && packs->currentItem() && packs->currentItem()->text() == m_options.favoriteName;
    }, [this] { shot(QStringLiteral("favorite"), mainWindow()); });
}

QList<int> Road::pickRows(int count)
{
    // The next rows, in list order, whose addresses no earlier pick had: a
    // page may name one movie twice (an OBJECT with its nested EMBED).
    QTreeWidget* list = movieList();
    QList<int> rows;
    // Column 1 holds the address and column 0 the name. m_pickedAddresses persists across calls,
    // so the hand-off gets movies the direct download did not take. For example, addresses A, A,
    // B, C give rows 0 and 2 on the first call; the second call finds only row 3 and fails the
    // road.
    for (int i = 0; i < list->topLevelItemCount() && rows.size() < count; ++i) {
        const QString address = list->topLevelItem(i)->text(1);
        if (m_pickedAddresses.contains(address))
            continue;
        m_pickedAddresses << address;
        rows << i;
    }
    // A shortfall fails the road, but the rows found are still returned to the caller.
    if (rows.size() < count)
        m_steps.fail(QStringLiteral("the list has too few different movies to tick %1 more").arg(count));
    return rows;
}

void Road::tickRows(const QList<int>& rows)
{
    QTreeWidget* list = movieList();
    // Every row is set, so ticks left from an earlier download are cleared and only the given rows
    // stay checked.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setCheckState(0, rows.contains(i) ? Qt::Checked : Qt::Unchecked);
}

void Road::chooseTool(int index)
{
    // Download methods are radio buttons numbered in their object names. The direct download uses
    // 2, and the hand-off uses handoffTool, which is 0 or 1.
    auto* option = childOf<QRadioButton>(mainWindow(), QStringLiteral("optDlTool_%1").arg(index));
    if (!option)
        return m_steps.fail(QStringLiteral("the main window has no download method %1").arg(index));
    option->click();
}

void Road::expectBox(const QString& what, const QString& title, const QString& text, const QString& shotName)
{
    // Up to 90 s are allowed, since the box shows only when the download finishes.
    m_steps.add(what, 90000, [] { return visibleMessageBox() != nullptr; }, [this, title, text, shotName] {
        QMessageBox* box = visibleMessageBox();
        // An empty text accepts any message, as long as the title matches.
        if (box->windowTitle() != title || (!text.isEmpty() && box->text() != text))
            return m_steps.fail(QStringLiteral("expected the box \"%1\" (%2), the box said \"%3\" (%4)")
                                    .arg(text, title, box->text(), box->windowTitle()));
        std::printf("zv-demo-drive: the box says \"%s\"\n", qPrintable(box->text()));
        shot(shotName, mainWindow(), {box});
        box->button(QMessageBox::Ok)->click();
    });
}

bool Road::filesComplete(const QStringList& names) const
{
    // Every name must be a file that starts with a movie signature and has no control file beside
    // it. An empty list counts as complete.
    const QDir target(m_options.targetDir);
    for (const QString& name : names) {
        const QString path = target.filePath(name);
        // aria2 keeps a control file beside a file it is still writing.
        if (!isSwfFile(path) || QFileInfo::exists(path + QStringLiteral(".aria2")))
            return false;
    }
    return true;
}

void Road::planDirect()
{
    m_steps.add(QStringLiteral("choose \"直接下载\", tick two movies, press \"下载\""), 1000, [] { return true; }, [this] {
        chooseTool(2);
        const QList<int> rows = pickRows(2);
        tickRows(rows);
        QTreeWidget* list = movieList();
        // Names come from column 0, trimmed, because the files are expected under those names in
        // the target folder.
        for (int row : rows)
            m_directFiles << list->topLevelItem(row)->text(0).trimmed();
        childOf<QPushButton>(mainWindow(), QStringLiteral("cmdDownLoad"))->click();
    });
    expectBox(QStringLiteral("the direct download ends with \"下载完毕\""), QStringLiteral("文件下载"),
              QStringLiteral("下载完毕"), QStringLiteral("direct-done"));
    // The box only says the download ended; this step checks the files themselves, within 5 s.
    m_steps.add(QStringLiteral("the directly downloaded movies are in the folder"), 5000,
                [this] { return filesComplete(m_directFiles); });
}

void Road::planHandoff()
{
    const int tool = m_options.handoffTool;
    // Any tool other than 0 gets the second caption.
    const QString caption = tool == 0 ? QStringLiteral("网络蚂蚁下载") : QStringLiteral("网际快车下载");
    m_steps.add(QStringLiteral("choose \"%1\", tick two other movies, press \"下载\"").arg(caption), 1000,
                [] { return true; }, [this, tool] {
                    chooseTool(tool);
                    const QList<int> rows = pickRows(2);
                    tickRows(rows);
                    QTreeWidget* list = movieList();
                    for (int row : rows) {
                        // With tool 0 the expected file name is the listed name, as in the direct
                        // download.
                        if (tool == 0) {
                            m_handoffFiles << list->topLevelItem(row)->text(0).trimmed();
                        } else {
                            // FlashGet keeps the name in the address.
                            const QUrl url(list->topLevelItem(row)->text(1));
                            // For example, an address ending in "/movies/intro.swf" yields
                            // "intro.swf".
                            m_handoffFiles << url.fileName();
                        }
                    }
                    childOf<QPushButton>(mainWindow(), QStringLiteral("cmdDownLoad"))->click();
                });
    // An empty text accepts whatever the confirmation says.
    expectBox(QStringLiteral("the hand-off is confirmed"), QStringLiteral("文件下载 - 提示"), QString(),
              QStringLiteral("handoff"));
    // The download manager works outside this process, so up to 60 s are allowed.
    m_steps.add(QStringLiteral("the download manager saves the handed-off movies in the folder"), 60000,
                [this] { return filesComplete(m_handoffFiles); },
                [this] { shot(QStringLiteral("handoff-arrived"), mainWindow()); });
}

void Road::planClose()
{
    m_steps.add(QStringLiteral("press \"退出\""), 1000, [] { return true; }, [this] {
        // Exiting closes the main window, which lets the modal call in runEntry return.
        childOf<QPushButton>(mainWindow(), QStringLiteral("cmdExit"))->click();
    });
    // Both must hold: the window is gone and runEntry has returned. runEntry, in turn, checks that
    // this step was current when it returned.
    m_steps.add(QString::fromLatin1(kLastStep), 15000, [this] { return m_entryEnded && !mainWindow(); });
}

} // namespace zv::drive
