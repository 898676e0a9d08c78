#pragma once
#include "drivesteps.h"
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QWidget;

namespace zv {
class BrowserMainWindow;
}

namespace zv::drive {

struct RoadOptions {
    QString menuEntry;   // the context-menu entry to choose
    QString shotsDir;    // screenshots go here; empty: none
    QString targetDir;   // the favorite's folder
    QString favoriteName;
    bool direct = true;  // the direct download of two movies
    int handoffTool = 0; // 0 NetAnts, 1 FlashGet, -1 no hand-off
};

// The road of one capture as a person walks it, on one browser window of
// this process: the page, the context-menu entry, the library's main window,
// the scan, a preview, a new favorite, a direct download, a hand-off.
class Road : public QObject {
    Q_OBJECT
public:
    Road(zv::BrowserMainWindow* window, RoadOptions options, QObject* parent = nullptr);

    void start();

    // The files the road expects in the target folder, by download method.
    QStringList directFiles() const { return m_directFiles; }
    QStringList handoffFiles() const { return m_handoffFiles; }
    QStringList shots() const { return m_shots; }
    QStringList notes() const { return m_notes; }

signals:
    // The main window has closed and the menu page has ended (ok), or a step
    // failed (message says which).
    void finished(bool ok, const QString& message);

private:
    void planPage();
    void planMainWindow();
    void planFavorite();
    void planDirect();
    void planHandoff();
    void planClose();

    QWidget* mainWindow() const;
    QTreeWidget* movieList() const;
    void shot(const QString& name, QWidget* base, const QList<QWidget*>& over = {});
    // Rows to tick: the next count movies not picked before.
    QList<int> pickRows(int count);
    void tickRows(const QList<int>& rows);
    void chooseTool(int index);
    // Waits for a message box with that title (and text, unless empty),
    // takes its picture and answers OK.
    void expectBox(const QString& what, const QString& title, const QString& text, const QString& shotName);
    // The text of the message boxes on the screen, for failure messages.
    QString boxesOnScreen() const;
    bool filesComplete(const QStringList& names) const;
    void runEntry();

    QPointer<zv::BrowserMainWindow> m_window;
    RoadOptions m_options;
    StepRunner m_steps;
    QStringList m_directFiles;
    QStringList m_handoffFiles;
    QStringList m_shots;
    QStringList m_notes;
    QStringList m_pickedAddresses;
    int m_shotNumber = 0;
    bool m_pageChecked = false;
    bool m_pageReady = false;
    bool m_entryEnded = false;
    int m_lastRowCount = -1;
    qint64 m_rowsStableSince = 0;
};

// True when the file starts as a Flash movie does ("FWS" or "CWS").
bool isSwfFile(const QString& path);

} // namespace zv::drive
