#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace zv {

// The longest title kept, in UTF-16 units (as much as a browser keeps of a
// tab's title); a longer one is cut.
constexpr qsizetype kMaxPageTitle = 4096;

// A document as the extension sends it. The address is the browser's: the
// tab's page, or the frame's document the menu was opened in (frameId > 0).
// The rest is what the document's own world said of itself: its title, the
// href of its <base> as written (empty without one) and the markup of its
// OBJECT/EMBED elements in document order.
struct CapturedPage {
    QString url;
    int frameId = 0;
    QString title;
    QString baseHref;
    QStringList movies;
};

struct PageParse {
    std::optional<CapturedPage> page;
    QString error; // one line naming the field at fault, when there is no page
    bool ok() const { return page.has_value(); }
};

// Reads and checks a message from the extension, a JSON object whose members
// say who filled them:
//   "browser": what the browser says: "url" (a string, an absolute http,
//     https or file address) and optionally "frameId" (an integer, 0 or more;
//     0, the default, is the tab's page);
//   "page": what the page's own world says, untrusted: "url" (a string, which
//     must be the browser's "url" exactly), "title" (a string), "movies" (an
//     array of strings, each the markup of an OBJECT or EMBED element) and
//     optionally "baseHref" (a string).
// Other members are ignored. The page's address is always the browser's; a
// page that claims another one is refused.
PageParse parseCapturedPage(const QByteArray& json);

// The document the main window scans: the movies' markup in a page of its
// own, under the page's <base>, as UTF-8.
QByteArray documentMarkup(const CapturedPage& page);

} // namespace zv
