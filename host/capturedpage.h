#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace zv {

// A page as the extension sends it: the top-level page's address and title,
// the href of its <base> as written (empty without one) and the markup of its
// OBJECT/EMBED elements in document order.
struct CapturedPage {
    QString url;
    QString title;
    QString baseHref;
    QStringList movies;
};

struct PageParse {
    std::optional<CapturedPage> page;
    QString error; // one line naming the field at fault, when there is no page
    bool ok() const { return page.has_value(); }
};

// Reads and checks a message from the extension: a JSON object with "url"
// (a string, an absolute http, https or file address), "title" (a string),
// "movies" (an array of strings, each the markup of an OBJECT or EMBED
// element) and optionally "baseHref" (a string). Other members are ignored.
PageParse parseCapturedPage(const QByteArray& json);

// The document the main window scans: the movies' markup in a page of its
// own, under the page's <base>, as UTF-8.
QByteArray documentMarkup(const CapturedPage& page);

} // namespace zv
