/*
 * Previews the highlighted movie of the list, with one player per row laid over player 0.
 * subLoadSwfControl grows the player family to the row count. lsvFlashUrl_Click finds the first
 * selected row, checks its movie against the page with mayPreview, and plays it in that row's
 * player while hiding and stopping every other one. The key handler and the switch's on state both
 * run that same click. List positions are 1-based and player indexes 0-based, so row i plays in
 * player i-1.
 */
#include "library/preview/flashpreview.h"
#include "library/download/moviesource.h"
#include "zorvane/common/ignoringerrors.h"
#include "zorvane/common/runtimeerror.h"

namespace zv {

namespace {

FlashPlayer& player(PlayerFamily& swfPreview, int index)
{
    // An index past the family or an empty slot throws, so the handlers stop there. For example,
    // index 3 with three players throws.
    if (index < 0 || size_t(index) >= swfPreview.size() || !swfPreview[size_t(index)])
        throw RuntimeError(QStringLiteral("no preview player %1").arg(index));
    return *swfPreview[size_t(index)];
}

void hideAndStop(FlashPlayer& p)
{
    // Hidden first, so a player that fails to stop is already out of sight.
    p.setVisible(false);
    if (p.playing())
        p.stopPlay();
}

bool hasScheme(const QString& address, QLatin1StringView scheme)
{
    // The character after the scheme must be ':', so "https:x" does not match scheme "http": at(4)
    // is 's'. "http:x" matches, since 6 > 4, at(4) is ':' and the prefix matches without regard to
    // case.
    return address.size() > scheme.size() && address.at(scheme.size()) == u':'
        && address.startsWith(scheme, Qt::CaseInsensitive);
}

bool isWebAddress(const QString& address)
{
    return hasScheme(address, QLatin1StringView("http")) || hasScheme(address, QLatin1StringView("https"));
}

} // namespace

bool mayPreview(const QString& movie, const QString& page)
{
    // The download's rule for local files, and no other scheme for a page
    // from the web.
    if (!mayFetchMovie(movie, page))
        return false;
    return !isWebAddress(page.trimmed()) || isWebAddress(movie.trimmed());
}

void subLoadSwfControl(const PreviewList& lsvFlashUrl, PlayerFamily& swfPreview,
                       FlashPlayerFactory& factory, QWidget* host)
{
    // Without player 0 there is no rectangle to copy.
    if (swfPreview.empty() || !swfPreview.front())
        return;
    const FlashPlayer& first = *swfPreview.front();
    const int n = lsvFlashUrl.count();
    // Starts at the current size, so existing players are kept. For example, 2 players and 5 rows
    // create k = 2, 3 and 4, which makes 5 players.
    for (int k = int(swfPreview.size()); k <= n - 1; ++k) {
        std::unique_ptr<FlashPlayer> p = factory.create(host);
        // A failed create stops the growth. A later click on a row past the family then throws in
        // player() and ends silently.
        if (!p)
            return;
        p->setVisible(false);
        p->setLeft(first.left());
        p->setTop(first.top());
        p->setHeight(first.height());
        p->setWidth(first.width());
        swfPreview.push_back(std::move(p));
    }
}

void lsvFlashUrl_Click(PreviewList& lsvFlashUrl, int chkPreviewValue, PlayerFamily& swfPreview)
{
    if (chkPreviewValue == 0)
        return;
    // The preview's errors end it silently; players keep the state reached.
    try {
        const int n = lsvFlashUrl.count();
        for (int i = 1; i <= n; ++i) {
            if (!lsvFlashUrl.selected(i))
                continue;
            const QString movie = lsvFlashUrl.tag(i);
            if (!mayPreview(movie, lsvFlashUrl.pageAddress())) {
                // A refused movie hides and stops every player, including the one that was
                // playing.
                for (int j = 0; j <= n - 1; ++j)
                    hideAndStop(player(swfPreview, j));
                break;
            }
            // Row i = 3 plays in player 2.
            FlashPlayer& shown = player(swfPreview, i - 1);
            // The movie is set again on every click, so the same row reloads and starts over.
            shown.setMovie(movie);
            shown.setVisible(true);
            shown.play();
            for (int j = 0; j <= n - 1; ++j) {
                if (j != i - 1)
                    hideAndStop(player(swfPreview, j));
            }
            break; // only the first highlighted row
        }
        // Reached even when no row is selected; an error skips it.
        lsvFlashUrl.focus();
    } catch (...) {
    }
}

void lsvFlashUrl_KeyUp(PreviewList& lsvFlashUrl, int /*keyCode*/, int /*shift*/, int chkPreviewValue,
                       PlayerFamily& swfPreview)
{
    lsvFlashUrl_Click(lsvFlashUrl, chkPreviewValue, swfPreview);
}

void chkPreview_Click(PreviewList& lsvFlashUrl, int chkPreviewValue, PlayerFamily& swfPreview)
{
    if (chkPreviewValue == 1) {
        lsvFlashUrl_Click(lsvFlashUrl, chkPreviewValue, swfPreview);
        return;
    }
    // Every player, even when one fails: an error here must not leave a
    // movie playing or reach the window's event loop.
    const int n = lsvFlashUrl.count();
    for (int j = 0; j <= n - 1; ++j)
        ignoringErrors([&] { hideAndStop(player(swfPreview, j)); });
}

} // namespace zv
