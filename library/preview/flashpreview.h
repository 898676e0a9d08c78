#pragma once
#include "zorvane/platform/flashplayer.h"
#include <QString>
#include <memory>
#include <vector>

class QWidget;

namespace zv {

// What the preview needs of the movie list lsvFlashUrl. Positions are
// 1-based, in list order.
class PreviewList {
public:
    virtual ~PreviewList() = default;
    virtual int count() const = 0;
    virtual bool selected(int pos1) const = 0;
    virtual QString tag(int pos1) const = 0; // the movie's absolute address
    virtual void focus() = 0;                // gives the list the keyboard focus
    // The address of the page the movies were listed from; empty when none
    // is known.
    virtual QString pageAddress() const { return {}; }
};

// Whether the preview may play movie, listed from page: a local file only for
// a page that is a local file itself (as the download decides it), and from a
// page from the web only http and https movies.
bool mayPreview(const QString& movie, const QString& page);

// The player family swfPreview: element 0 is the window's own player, element
// k belongs to the list row at position k+1.
using PlayerFamily = std::vector<std::unique_ptr<FlashPlayer>>;

// Creates players 1 to N-1 (N = list rows) inside host, each hidden and laid
// on player 0's rectangle (Left, Top, Height, Width, in this order). Without
// a player 0 there is nothing to copy and nothing is created; players that
// already exist are kept, so a second call adds only what is missing.
void subLoadSwfControl(const PreviewList& lsvFlashUrl, PlayerFamily& swfPreview,
                       FlashPlayerFactory& factory, QWidget* host);

// With the switch on (chkPreviewValue 1): the first highlighted row's player
// gets the row's movie again (reload, restart), is shown and played; every
// other player is hidden, then stopped if playing; the list gets the focus.
// A movie the preview may not play (mayPreview()) is not given to the
// player: every player is hidden and stopped instead.
// With the switch off (0) nothing happens. Any error ends the handler there,
// silently.
void lsvFlashUrl_Click(PreviewList& lsvFlashUrl, int chkPreviewValue, PlayerFamily& swfPreview);

// Any key released in the list: the same as a click; the key is ignored.
void lsvFlashUrl_KeyUp(PreviewList& lsvFlashUrl, int keyCode, int shift, int chkPreviewValue,
                       PlayerFamily& swfPreview);

// The switch changed to chkPreviewValue: on, the highlighted row is previewed;
// off, every player is hidden, then stopped if playing.
void chkPreview_Click(PreviewList& lsvFlashUrl, int chkPreviewValue, PlayerFamily& swfPreview);

} // namespace zv
