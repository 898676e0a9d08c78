#pragma once
#include "x11session.h"
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QString>
#include <functional>

// The road of one capture on a real display, as a person walks it: the
// browser on the demo page, a right-click, the menu entry, the main window,
// the preview, a favorite, a direct download. Every step waits for what the
// screen shows, with a deadline, and returns false with a reason otherwise.
// The test and the benchmark share it.
namespace zv::x11 {

// Stage colours of the demo site's movies, as zv-swfgen made them.
inline constexpr quint32 kIntroStage = 0x1E90FF;  // movies/intro.swf, row 1
inline constexpr quint32 kBannerStage = 0x2E8B57; // movies/banner.swf, row 2

// Places of the main window's controls, in its client area (twips / 15).
inline const QRect kListRect(0, 50, 543, 140);
inline const QRect kPreviewRect(4, 212, 195, 119);
inline const QRect kPackListRect(212, 212, 164, 122);
inline const QRect kDownloadButton(440, 226, 63, 21);

class Road {
public:
    explicit Road(Session& session) : m_x(session) {}
    ~Road();

    QString why() const { return m_why; }

    // Starts the browser of appDir on url and waits until the page's first
    // movie plays on the screen.
    bool openBrowser(const QString& appDir, const QString& url);
    // The browser extension's way in: starts the native messaging host
    // program with input (one framed message, as the browser sends it) and
    // waits for its main window, or for the box over it.
    bool openHostWindow(const QString& hostProgram, const QByteArray& input);
    // Right-clicks a blank spot of the page; true once a menu is on the
    // screen. elapsedMs gets the time from the click to the menu.
    bool openPageMenu(qint64* elapsedMs = nullptr);
    // Chooses the menu's last entry (the menu extensions come last) with the
    // keyboard and waits for the main window, or for the box over it.
    bool chooseLastEntry();
    // The box of the missing favorites store, answered with Enter.
    bool answerFirstRunBox();
    // Waits until the main window's list shows rows; elapsedMs from the
    // call.
    bool waitForList(qint64* elapsedMs = nullptr);
    // The window is drawn: not black, the list visible with its rows.
    bool windowIsDrawn(QString* detail = nullptr);
    // Highlights row 1 (Home in the list) or the next row (Down) and waits
    // for the preview to show stage; elapsedMs from the key.
    bool highlightFirstRow(quint32 stage, qint64* elapsedMs = nullptr);
    bool highlightNextRow(quint32 stage, qint64* elapsedMs = nullptr);
    // Keeps checking for a while that the window stays drawn and the
    // preview keeps showing stage.
    bool staysDrawn(quint32 stage, int forMs);
    // The preview comes to show the stage colour within a step's time.
    bool previewComesBack(quint32 stage);
    // Clicks the check boxes of count rows from row first (1-based).
    bool tickRows(int first, int count);
    // Makes the favorites list read the store again (opens the favorite
    // editor from its menu, its folder chooser from the browse button, and
    // closes both with Escape), then clicks the first favorite.
    bool pickFirstFavorite();
    // Presses the download button and answers the summary box.
    bool downloadAndConfirm();
    // Escape in the main window; true once it is gone.
    bool closeWithEscape();

    // A dialog is drawn on the screen: where it is, the screen shows the face
    // of a dialog (not black, its light background, dark text and button
    // captions). Waits for it with a deadline.
    bool dialogIsDrawn(quint64 window, const QString& what);
    // The editor's browse button opens the folder chooser, drawn on the
    // screen; Escape closes it and the editor is drawn again.
    bool folderChooserIsDrawn(quint64 editor);

    // Wall-clock times (ms since the epoch) of the last keys that highlighted
    // the first row and the next row, to line up with the programs' traces.
    QPair<qint64, qint64> lastHighlightStamps() const { return {m_firstStamp, m_nextStamp}; }

    quint64 mainWindow() const { return m_main; }
    QRect mainRect() const { return m_mainRect; }
    qint64 browserPid() const { return m_browser ? m_browser->processId() : 0; }
    // The end of what the browser wrote so far.
    QString browserOutput() const;

private:
    bool fail(const QString& why);
    QString keepScreen(const QString& name);
    std::optional<quint64> waitForWindow(const QString& regex, int timeoutMs);
    // Waits for the main window or the favorites box over it; failure()
    // tells why when neither comes.
    bool waitForMainWindowOrBox(const std::function<QString()>& failure);
    bool previewShows(const QImage& screen, quint32 stage) const;
    QPoint inMain(const QPoint& p) const { return m_mainRect.topLeft() + p; }

    Session& m_x;
    std::unique_ptr<QProcess> m_browser;
    std::unique_ptr<QProcess> m_host;
    QTemporaryDir m_logs;
    quint64 m_browserWindow = 0;
    QRect m_browserRect;
    quint64 m_main = 0;
    QRect m_mainRect;
    QString m_why;
    int m_shots = 0;
    int m_highlighted = 0;
    qint64 m_firstStamp = 0;
    qint64 m_nextStamp = 0;
};

} // namespace zv::x11
