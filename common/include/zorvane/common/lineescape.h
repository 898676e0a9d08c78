#pragma once
#include <QByteArray>
#include <QString>

// Text that came from outside (a page, a server, aria2), on one line of a
// terminal or a log.
namespace zv {

// Whether text holds a control character: U+0000 to U+001F (tab and line
// breaks included), U+007F, U+0080 to U+009F. No file name may hold one.
bool holdsControlCharacters(const QString& text);

// text as UTF-8 with the bytes of each control character percent-encoded as
// %XX, everything else as it is: a terminal acts on none of it, and a field
// never runs into the next one or onto the next line.
QByteArray escapeControls(const QString& text);

} // namespace zv
