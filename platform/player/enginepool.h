#pragma once
#include <QString>

class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace zv {

// The players' engines: web views showing Ruffle's player page, on the
// players' own off-the-record profile whose every request passes the guard
// (see PlayerRequestGuard). An engine is costly to start (its page loads and
// Ruffle compiles its WebAssembly), so engines are kept for reuse at two
// levels:
// - in a panel, one idle engine waits for the next player there that needs
//   one (idleEngineIn(), setIdle());
// - in the process, one spare page outlives the windows: the players of a
//   window that goes leave it (keepAsSpare()), and the next window's first
//   engine takes it (newEngine()).

// The load state of an engine's player page, kept on the page, since pages
// pass between players and between views.
enum class PageState { Loading, Ready, Broken };
PageState pageState(const QWebEngineView* view);

// A web view in parent showing the player page: the spare one when there is
// one, else a new one, loading. The page starts Ruffle as soon as it is
// loaded.
QWebEngineView* newEngine(QWidget* parent);

// Keeps view's page as the process's spare page, without its movie, and
// deletes the view. False (and nothing done) when a page is kept already or
// this one is not ready.
bool keepAsSpare(QWebEngineView* view);
bool hasSpareEngine();

// The engine of panel waiting for the next player there, or null; and
// marking one so (a direct child of its panel).
QWebEngineView* idleEngineIn(const QWidget* panel);
void setIdle(QWebEngineView* view, bool idle);

// Empties a player page: its movie goes, and what the movie could read with it.
void unloadPage(QWebEnginePage* page);

// Lets the page read the movie's local copy, and the movie's own folder when
// its address is a file.
void grantMovie(QWebEnginePage* page, const QString& localFile, bool fromFile);

// Whether a page showed a movie before it was passed on: it shows that
// movie's last picture until it draws anew.
bool pageUsed(const QWebEnginePage* page);
void setPageUsed(QWebEnginePage* page, bool used);

// Requests of the player pages the guard has refused so far in this process
// (see PlayerRequestGuard): for tests and diagnostics.
int refusedPlayerRequests();

} // namespace zv
