#pragma once
#include "platform/player/enginestartup.h"
#include "zorvane/platform/flashplayer.h"
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <QWebEngineView>

namespace zv {

class MovieFetch;

// The Flash player of the preview: Ruffle in a web view. The player makes its
// widget only when it is first needed (widget(), shown, or given a movie):
// until then it keeps its geometry and visibility itself, so a window can
// hold a player for each of thousands of rows. The widget is a plain
// container until the player first gets a movie; only then does it start its
// web view, so players that never play cost almost nothing.
//
// A player that is hidden and stopped gives its web view up: the view stays,
// without a movie, in the player's parent widget, and the next player there
// that needs one takes it over instead of starting another engine. A panel
// of stacked players so holds at most two engines (the one shown and one
// idle), however many movies were played. Showing a player again that gave
// its view up loads its movie again from the start. The factory can start the
// idle engine of a panel ahead of the first movie (prepare()). A player that
// gets a movie while a sibling still holds an engine waits for the end of the
// current event for it: the preview hides and stops the previous player
// right after giving the next one its movie.
//
// The player page starts Ruffle as soon as it is loaded. When a window's
// players go, one started engine is kept for the process, and the next
// window's first player (or prepare()) takes it over.
//
// The movie is fetched by the player itself (QtNetwork) and handed to
// Ruffle's page as a local file, so any address plays whatever its server's
// cross-origin headers say, and the page never reaches the network.
//
// playing() answers at once from a cached state. Commands update the cache
// immediately (a new movie or play(): playing; stopPlay(): stopped); while
// the player is visible or playing, a timer asks the page every 150 ms for
// Ruffle's own state (loaded, playing, failed) and corrects the cache. This
// polling keeps playing() free of nested event loops and needs no channel
// object in the page. With ZV_PLAYER_DEBUG set, the page's console messages
// and state answers are printed.
class RufflePlayer final : public QObject, public FlashPlayer {
    Q_OBJECT
public:
    explicit RufflePlayer(QWidget* parent);
    ~RufflePlayer() override;

    QWidget* widget() override;
    void setMovie(const QString& url) override;
    QString movie() const override;
    void play() override;
    bool playing() const override;
    void stopPlay() override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void setLeft(int px) override;
    void setTop(int px) override;
    void setWidth(int px) override;
    void setHeight(int px) override;
    int left() const override;
    int top() const override;
    int width() const override;
    int height() const override;

    // Beyond the control's calls, for the window and tests.
    bool engineStarted() const { return m_view != nullptr; }
    bool widgetMade() const { return m_widgetMade; }
    bool failed() const { return m_failed; } // the page shows Ruffle's error panel
    bool loaded() const { return m_ready == 2; } // Ruffle has the whole movie
    QWebEngineView* view() const { return m_view; }

signals:
    void stateChanged(); // playing(), failed() or loaded() changed

private:
    QWidget* ensureWidget(); // null when the parent went first
    QWidget* panel() const;
    void setGeometry(const QRect& geometry);
    QRect geometry() const;
    QWebEngineView* idleEngine() const;
    bool siblingHasEngine() const;
    void requestEngine();
    void engineDue();
    void acquireEngine();
    void coverUntilRedrawn();
    void uncover();
    void releaseEngine();
    void releaseIfIdle();
    void showMovieAgain();
    void onPageLoaded(bool ok);
    void onMovieFetched(const QString& url, const QString& localFile, int status);
    void deliver();
    void run(const QString& script);
    void poll();
    void updatePolling();
    void setState(bool playing, bool failed, int ready);

    QPointer<QWidget> m_parent;
    bool m_hasParent = false;
    bool m_widgetMade = false;
    QRect m_geometry{0, 0, 100, 30}; // a new widget's, until it is made
    bool m_visibilitySet = false;
    bool m_visible = false;
    QPointer<QWidget> m_widget;
    QPointer<QWebEngineView> m_view; // a child of m_widget, gone with it
    QPointer<QWidget> m_curtain;     // likewise
    MovieFetch* m_fetch = nullptr;
    QTimer m_poll;
    QString m_movie;
    bool m_enginePending = false; // requestEngine() waits for a sibling's engine
    bool m_pageReady = false;
    bool m_pageBroken = false;
    bool m_fetched = false;
    QString m_localFile;
    int m_status = 0;
    bool m_wantPlay = false;
    bool m_playing = false;
    bool m_failed = false;
    int m_ready = 0;
    quint64 m_loadSerial = 0;    // of the last load asked of the page
    quint64 m_commandSerial = 0; // one per command; older poll answers are dropped
};

class RufflePlayerFactory final : public FlashPlayerFactory {
public:
    std::unique_ptr<FlashPlayer> create(QWidget* parent) override;
    // Starts an idle engine in panel (see above): the first player there that
    // gets a movie takes it over.
    void prepare(QWidget* panel) override;
};

} // namespace zv
