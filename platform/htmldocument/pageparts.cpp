#include "platform/htmldocument/pageparts.h"
#include "platform/htmldocument/gumbomarkup.h"
#include "platform/htmldocument/gumbomemory.h"
#include "zorvane/common/runtimeerror.h"
#include <gumbo.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace zv {

namespace {

// Appended to every part but the last. At a place where the page may be cut,
// the unknown element lands inside the innermost open element, and the FORM
// inside it; the FORM is left out when a form is still the page's form.
constexpr char checkMarkup[] = "<zv-part-end><form></form>";
constexpr unsigned checkTagLength = sizeof "<zv-part-end>" - 1;

// A lead-in longer than this (long names of many open containers) is not
// worth parsing again for every part.
constexpr qsizetype maxLeadIn = 64 * 1024;
// Deeper than this the pages are cut down before parsing (nestinglimit.h).
constexpr std::size_t maxCheckedDepth = 4096;

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Whether text[from, to) holds the start of a tag named like prefix
// ("<frameset"), in any case.
bool holdsTagStart(const char* text, qsizetype from, qsizetype to, const char* prefix)
{
    const qsizetype length = qsizetype(std::strlen(prefix));
    for (qsizetype at = from; at + length <= to;) {
        const void* lt = std::memchr(text + at, '<', size_t(to - at));
        if (!lt)
            return false;
        at = static_cast<const char*>(lt) - text;
        if (at + length > to)
            return false;
        qsizetype k = 1;
        while (k < length && asciiLower(text[at + k]) == prefix[k])
            ++k;
        if (k == length)
            return true;
        ++at;
    }
    return false;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// How far the search for a place after a block's end tag goes: at most this,
// and a sixteenth of a part.
constexpr qsizetype blockEndSearch = 64 * 1024;

bool isBlockName(std::string_view name)
{
    static constexpr std::string_view blocks[] = {"div", "section", "article", "aside", "main", "header",
                                                  "footer", "nav", "ul", "ol", "dl", "table", "center",
                                                  "blockquote", "figure"};
    return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
}

// Where only blanks separate `at` from a '<'.
bool beforeTag(const char* text, qsizetype at, qsizetype size)
{
    while (at < size && isBlank(text[at]))
        ++at;
    return at < size && text[at] == '<';
}

// A place right after the end tag of a block ("</div>", "</table>", ...) in
// [from, to): seldom inside a paragraph, a link or an OBJECT, where the check
// refuses a cut. -1 when there is none.
qsizetype placeAfterBlockEnd(const char* text, qsizetype from, qsizetype to)
{
    for (qsizetype at = from; at + 3 < to;) {
        const void* lt = std::memchr(text + at, '<', size_t(to - at));
        if (!lt)
            return -1;
        at = static_cast<const char*>(lt) - text + 1;
        if (text[at] != '/')
            continue;
        char name[12];
        std::size_t length = 0;
        qsizetype k = at + 1;
        while (k < to && length < sizeof name && isAsciiAlpha(text[k]))
            name[length++] = asciiLower(text[k++]);
        if (k < to && text[k] == '>' && isBlockName(std::string_view(name, length)) && beforeTag(text, k + 1, to))
            return k + 1;
    }
    return -1;
}

// A place to try a cut at, from `from` on: after a block's end tag when there
// is one near, else right after any '>' that only blanks separate from the
// next '<'. -1 when there is none.
qsizetype placeToCut(const QByteArray& utf8, qsizetype from, qsizetype partBytes)
{
    const char* text = utf8.constData();
    const qsizetype size = utf8.size();
    const qsizetype searched = std::min(blockEndSearch, partBytes / 16);
    if (const qsizetype afterBlock = placeAfterBlockEnd(text, from, std::min(size, from + searched));
        afterBlock >= 0)
        return afterBlock;
    for (qsizetype at = from; at < size;) {
        const void* gt = std::memchr(text + at, '>', size_t(size - at));
        if (!gt)
            return -1;
        const qsizetype after = static_cast<const char*>(gt) - text + 1;
        if (beforeTag(text, after, size))
            return after;
        at = after;
    }
    return -1;
}

// Elements a page may be cut inside: their start tag only opens them, they
// take no part in the parser's special rules for what follows, and nothing
// about them but their name matters to it.
bool mayStayOpen(const GumboNode* node)
{
    if (node->type != GUMBO_NODE_ELEMENT)
        return false;
    const GumboElement& element = node->v.element;
    constexpr int movedOrMade = GUMBO_INSERTION_IMPLIED | GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT
        | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED | GUMBO_INSERTION_ADOPTION_AGENCY_MOVED
        | GUMBO_INSERTION_FOSTER_PARENTED | GUMBO_INSERTION_CONVERTED_FROM_END_TAG;
    if (element.tag_namespace != GUMBO_NAMESPACE_HTML || (node->parse_flags & movedOrMade) != 0
        || element.original_tag.length == 0)
        return false;
    switch (element.tag) {
    case GUMBO_TAG_DIV: case GUMBO_TAG_SPAN: case GUMBO_TAG_CENTER: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_ASIDE: case GUMBO_TAG_MAIN: case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER: case GUMBO_TAG_NAV: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION: case GUMBO_TAG_ADDRESS: case GUMBO_TAG_OL: case GUMBO_TAG_UL:
    case GUMBO_TAG_DL: case GUMBO_TAG_HGROUP: case GUMBO_TAG_LABEL: case GUMBO_TAG_UNKNOWN:
        return true;
    default:
        return false;
    }
}

const GumboNode* lastChildElement(const GumboNode* node)
{
    const GumboVector& children =
        node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
    if (children.length == 0)
        return nullptr;
    const auto* last = static_cast<const GumboNode*>(children.data[children.length - 1]);
    return last->type == GUMBO_NODE_ELEMENT ? last : nullptr;
}

// The lead-in that opens again, in the next part, what is open where the
// check begins (at checkAt); nothing when the page may not be cut there.
std::optional<QByteArray> leadInAt(const GumboOutput* output, unsigned checkAt)
{
    // The check's elements are the last ones inserted: they end the path of
    // last children, and what is above them is what was open.
    std::vector<const GumboNode*> path;
    for (const GumboNode* node = lastChildElement(output->document); node && path.size() <= maxCheckedDepth;
         node = lastChildElement(node))
        path.push_back(node);
    if (path.size() < 4)
        return std::nullopt;
    const GumboNode* form = path[path.size() - 1];
    const GumboNode* mark = path[path.size() - 2];
    if (!isHtml(form, GUMBO_TAG_FORM) || form->v.element.start_pos.offset != checkAt + checkTagLength)
        return std::nullopt;
    if (mark->v.element.tag != GUMBO_TAG_UNKNOWN || mark->v.element.start_pos.offset != checkAt
        || mark->v.element.original_tag.length != checkTagLength
        || (mark->parse_flags & GUMBO_INSERTION_FOSTER_PARENTED) != 0)
        return std::nullopt;
    // The body must be there before the check: one the check itself implied
    // means the page was still in its head.
    if (!isHtml(path[0], GUMBO_TAG_HTML) || !isHtml(path[1], GUMBO_TAG_BODY)
        || path[1]->v.element.start_pos.offset >= checkAt)
        return std::nullopt;
    QByteArray leadIn;
    for (std::size_t k = 2; k + 2 < path.size(); ++k) {
        if (!mayStayOpen(path[k]))
            return std::nullopt;
        leadIn.append('<').append(localName(path[k])).append('>');
        if (leadIn.size() > maxLeadIn)
            return std::nullopt;
    }
    return leadIn;
}

// Where, in text, the first of the page's own elements (those from ownFrom
// on) begins that was open where the check begins and may not stay open
// across a cut; -1 when there is none. Cutting right before it is worth a try.
qsizetype blockerStart(const GumboOutput* output, const QByteArray& text, unsigned ownFrom, unsigned checkAt)
{
    std::size_t depth = 0;
    for (const GumboNode* node = lastChildElement(output->document); node && ++depth <= maxCheckedDepth;
         node = lastChildElement(node)) {
        const GumboElement& element = node->v.element;
        const unsigned begins = element.start_pos.offset;
        if (begins < ownFrom || isHtml(node, GUMBO_TAG_HTML) || isHtml(node, GUMBO_TAG_BODY) || mayStayOpen(node))
            continue;
        if (begins >= checkAt || element.original_tag.length == 0 || text[qsizetype(begins)] != '<')
            return -1;
        return qsizetype(begins);
    }
    return -1;
}

// The start of every part after the first: a document type that puts the
// parser in the page's mode (quirks, limited quirks or none), then the page's
// skeleton up to an open BODY.
QByteArray documentStart(GumboQuirksModeEnum mode)
{
    QByteArray start;
    switch (mode) {
    case GUMBO_DOCTYPE_NO_QUIRKS:
        start = "<!DOCTYPE html>";
        break;
    case GUMBO_DOCTYPE_LIMITED_QUIRKS:
        start = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
        break;
    case GUMBO_DOCTYPE_QUIRKS:
        break; // no document type at all
    }
    return start + "<html><head></head><body>";
}

class PartReader {
public:
    PartReader(const QByteArray& utf8, qsizetype partBytes, std::size_t memoryLimit,
               const std::function<void(const PagePart&)>& takePart)
        : m_utf8(utf8), m_partBytes(partBytes), m_limit(memoryLimit), m_takePart(takePart), m_memory(memoryLimit)
    {
    }

    int run()
    {
        if (m_partBytes <= 0 || holdsTagStart(m_utf8.constData(), 0, m_utf8.size(), "<frameset"))
            return 0;
        while (tryPart()) {
        }
        return m_parts;
    }

private:
    // Takes one part ending at a cut. False when there was none: the rest
    // is then taken as the last part, or, when nothing was cut before,
    // nothing is taken. A cut the check refuses is tried again right before
    // what blocked it (unless that leaves too little for a part), then once
    // further on: each refused try costs a parse of its part, so there are
    // few.
    bool tryPart()
    {
        for (const qsizetype stretch : {m_partBytes, 4 * m_partBytes}) {
            if (m_utf8.size() - m_start <= stretch)
                break;
            const qsizetype cut = placeToCut(m_utf8, m_start + stretch, m_partBytes);
            if (cut < 0)
                break;
            qsizetype beforeBlocker = -1;
            if (tryCut(cut, &beforeBlocker))
                return true;
            if (beforeBlocker > m_start && beforeBlocker - m_start >= m_partBytes / 4
                && tryCut(beforeBlocker, nullptr))
                return true;
        }
        if (m_parts > 0)
            takeRest();
        return false;
    }

    // Parses [m_start, cut) with the check appended, and takes it as a part
    // when the page may be cut there. When not, beforeBlocker (if given) gets
    // where the first element that held the cut open begins, or -1.
    bool tryCut(qsizetype cut, qsizetype* beforeBlocker)
    {
        QByteArray text;
        text.reserve(m_leadIn.size() + (cut - m_start) + qsizetype(sizeof checkMarkup));
        text.append(m_leadIn).append(m_utf8.constData() + m_start, cut - m_start).append(checkMarkup);
        const auto checkAt = unsigned(m_leadIn.size() + (cut - m_start));
        const GumboOutput* output = parsed(text);
        if (m_parts == 0)
            m_quirks = output->document->v.document.doc_type_quirks_mode;
        const std::optional<QByteArray> reopened = leadInAt(output, checkAt);
        if (!reopened) {
            if (beforeBlocker) {
                const qsizetype at = blockerStart(output, text, unsigned(m_leadIn.size()), checkAt);
                *beforeBlocker = at < 0 ? -1 : m_start + (at - m_leadIn.size());
            }
            return false;
        }
        m_takePart(PagePart{output, unsigned(m_leadIn.size()), checkAt});
        ++m_parts;
        m_leadIn = documentStart(m_quirks) + *reopened;
        m_start = cut;
        return true;
    }

    void takeRest()
    {
        QByteArray text;
        text.reserve(m_leadIn.size() + (m_utf8.size() - m_start));
        text.append(m_leadIn).append(m_utf8.constData() + m_start, m_utf8.size() - m_start);
        const GumboOutput* output = parsed(text);
        m_takePart(PagePart{output, unsigned(m_leadIn.size()), UINT_MAX});
        ++m_parts;
    }

    // The parse of text, in the memory of the part before.
    const GumboOutput* parsed(const QByteArray& text)
    {
        m_memory.reuse();
        const GumboOutput* output = m_memory.parse(text);
        if (!output)
            throw RuntimeError(QStringLiteral("the page needs more than %1 MiB of memory to read")
                                   .arg(m_limit / (1024 * 1024)));
        return output;
    }

    const QByteArray& m_utf8;
    const qsizetype m_partBytes;
    const std::size_t m_limit;
    const std::function<void(const PagePart&)>& m_takePart;
    GumboMemory m_memory;
    qsizetype m_start = 0;
    QByteArray m_leadIn; // empty for the first part
    GumboQuirksModeEnum m_quirks = GUMBO_DOCTYPE_NO_QUIRKS;
    int m_parts = 0;
};

} // namespace

int readPageInParts(const QByteArray& utf8, qsizetype partBytes, std::size_t memoryLimit,
                    const std::function<void(const PagePart&)>& takePart)
{
    return PartReader(utf8, partBytes, memoryLimit, takePart).run();
}

} // namespace zv
