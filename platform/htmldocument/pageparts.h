#pragma once
#include <QByteArray>
#include <cstddef>
#include <functional>

struct GumboInternalOutput;

namespace zv {

// One part of a page read in parts: the parser's tree of the part, and the
// input offsets [ownFrom, ownTo) where the elements of the page itself begin.
// An element that begins elsewhere belongs to the part's lead-in (which opens
// again the elements still open where the part begins) or to the check made
// at the part's end, and is not the page's.
struct PagePart {
    const GumboInternalOutput* output = nullptr;
    unsigned ownFrom = 0;
    unsigned ownTo = 0;
};

// Reads a page in parts of about partBytes, so that only one part's tree is
// held at a time: a page's tree takes some 270 bytes an element, ten times
// the markup.
//
// The page is cut only where the rest parses exactly as it does after what
// came before: right after a tag, in the page's body, with the tokenizer
// reading plain markup, nothing waiting to be reopened (the list of active
// formatting elements), no form open, and only plain containers open (DIV,
// SPAN, SECTION, ...: elements whose start tag just opens them, with no
// table, list item, paragraph, formatting element, template, OBJECT or
// foreign element among them). Whether a place is such is asked of the parser
// itself: each part is parsed with a check appended, and where the check's
// elements land shows the parser's state there. A part after the first
// begins with a lead-in of the page's document type, an HTML, HEAD and BODY,
// and the containers open at the cut.
//
// Where no such place is found near the end of a part, the rest of the page
// is read as one part. A page holding a FRAMESET start tag is not cut: its
// frameset-ok state is not seen by the check.
//
// takePart is called for each part in order; the part's tree is freed when it
// returns. Returns the number of parts, or 0 when the page was not cut at
// all: then nothing was taken, and the caller parses the page whole. Throws zv::RuntimeError when a part
// needs more than memoryLimit, or the system has no memory left for it.
int readPageInParts(const QByteArray& utf8, qsizetype partBytes, std::size_t memoryLimit,
                    const std::function<void(const PagePart&)>& takePart);

} // namespace zv
