#pragma once
#include "zorvane/platform/playerresources.h"
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QUrl>

class QWebEngineView;
class QWidget;

namespace zv {

class RoutedPage;

// Plays one movie, named by its address, in Ruffle's player page, where every
// request the movie makes goes to a PlayerResources instead of the network:
// the movie's own bytes, child movies, variables, XML, sounds, images. The
// page asks the program for each (see zvplayer.html), the resources answer
// with a status and bytes, and the page hands that to Ruffle as the fetch's
// response, so the movie sees the recorded status as it would online.
//
// The pages of routed players live in their own off-the-record profile,
// whose request guard lets through nothing but Ruffle's own files: neither
// http nor https, nor any other local file, whatever runs in the page.
//
// The player draws only while its widget is shown (on a screen, or on the
// offscreen platform); Ruffle runs the movie's frames only while it draws,
// so the loads of later frames need a shown widget too.
class RoutedPlayer final : public QObject {
    Q_OBJECT
public:
    // resources must outlive the player.
    explicit RoutedPlayer(PlayerResources& resources, QWidget* parent = nullptr);
    ~RoutedPlayer() override;

    // The web view, made with the player as a child of parent; it goes with
    // the player (or before it, with its parent).
    QWidget* widget() const;

    // Loads movie from the start, with flashvars (a query string, "a=1&b=2")
    // and, when valid, the widget resized to size (the page fills it).
    // Answered requests of an earlier movie are dropped.
    void play(const QUrl& movie, const QString& flashvars = {}, const QSize& size = {});

    QUrl movie() const { return m_movie; }
    bool firstFrameDrawn() const { return m_drawn; }
    bool failed() const { return m_failed; }
    // Requests asked and answered so far, for the current movie.
    int requestsAsked() const { return m_asked; }
    int requestsAnswered() const { return m_answered; }

signals:
    // Each request once the resources answered it, in the order of the answers.
    void answered(const zv::PlayerRequest& request, const zv::PlayerAnswer& answer);
    // The movie's first frame is on the page (drawn, when the widget is shown).
    void firstFrame();
    // Ruffle could not play the movie, or the player page did not load.
    void failedToPlay(const QString& why);

private:
    friend class RoutedPage;
    void onPageLoaded(bool ok);
    void deliver();
    void onRequest(int id, const QByteArray& json);
    void poll();
    void fail(const QString& why);

    PlayerResources& m_resources;
    QPointer<QWebEngineView> m_view;
    RoutedPage* m_page = nullptr;
    QTimer m_poll;
    QString m_token; // the page's request messages start with it
    QUrl m_movie;
    QString m_flashvars;
    bool m_pageReady = false;
    bool m_pageBroken = false;
    bool m_drawn = false;
    bool m_failed = false;
    quint64 m_serial = 0; // of the current movie
    int m_asked = 0;
    int m_answered = 0;
};

} // namespace zv
