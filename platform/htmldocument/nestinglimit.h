#pragma once
#include <QByteArray>

namespace zv {

// The parser checks the open elements from the innermost outwards for many
// start and end tags, so its cost grows with the square of the nesting depth:
// a page of a hundred thousand nested DIVs takes minutes. Browsers stop
// nesting at a few hundred levels; this does the same before parsing.
//
// Reads the markup as the tokenizer does (comments, raw-text elements such as
// SCRIPT, quoted attribute values) and follows the elements that stay open
// until their end tag. A start tag that would open such an element deeper
// than maxDepth is left out of the markup together with its end tag, so its
// content joins the element above. OBJECT, EMBED, PARAM and APPLET tags are
// always kept: they are what the page is read for. Returns the markup
// unchanged when nothing is that deep.
QByteArray limitNesting(const QByteArray& html, int maxDepth);

// The depth limitNesting is used with for pages.
constexpr int pageNestingLimit = 1024;

} // namespace zv
