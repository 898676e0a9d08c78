#pragma once
#include "zorvane/platform/document.h"
#include <QHash>
#include <QString>
#include <QUrl>

namespace zv {

// What a page gives a movie besides its address, as written there: the
// flashvars (a PARAM of the OBJECT, else the EMBED's attribute) and the size
// (the element's width and height attributes, "100%" and the like kept).
struct MovieParameters {
    QString flashvars;
    QString width;
    QString height;
};

// The key of an address in movieParameters' table: as the archive's index writes it.
QString movieKey(const QUrl& url);

// The OBJECT and EMBED elements of the page, by the addresses they name
// (OBJECT data, PARAM movie or src, EMBED src; resolved against the page's
// base address). The page's markup is parsed again, in bounded memory; an
// empty table when it cannot be.
QHash<QString, MovieParameters> movieParameters(const Document& doc);

} // namespace zv
