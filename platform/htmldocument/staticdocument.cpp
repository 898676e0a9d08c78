/*
 * Reads a page's bytes into a flat list of its elements in document order (document.all), with
 * each element's tag, its src value and its inner markup available by index. The character set is
 * taken from a byte order mark, the Content-Type, a meta declaration near the start, or a guess,
 * and the page may be parsed a second time with a charset it declares later. A large page is read
 * through readPageInParts, with each part's tree freed once its elements are recorded; a smaller
 * one, or one that could not be cut, is parsed whole and its tree is kept. Inner markup is
 * serialized on demand by Serializer, converted to UTF-16 and cached.
 */
#include "platform/htmldocument/staticdocument.h"
#include "platform/htmldocument/charset.h"
#include "platform/htmldocument/gumbomarkup.h"
#include "platform/htmldocument/gumbomemory.h"
#include "platform/htmldocument/nestinglimit.h"
#include "platform/htmldocument/pageparts.h"
#include "zorvane/common/runtimeerror.h"
#include <gumbo.h>
#include <algorithm>
#include <climits>
#include <cstring>

namespace zv {

namespace {

// The encoding sniffer looks at this much of the page for a meta declaration
// before the whole page is parsed, as browsers do.
constexpr qsizetype prescanLength = 1024;

// Serialization of a node's children as innerHTML gives them. The walk keeps
// its own stack, so the depth of the page costs no call stack.
class Serializer {
public:
    // The serialized markup in UTF-8, as the parser's text gives it.
    QByteArray out;

    // Where an element's inner markup begins (after its start tag) or ends
    // (before its end tag) in out.
    struct Mark {
        const GumboNode* element;
        qsizetype offset;
        // A void element gets a start mark and an end mark at the same offset, because nothing is
        // written between them.
        bool end;
    };
    std::vector<Mark>* marks = nullptr; // recorded when set

    // Only the children are written: when the outermost level runs out, it is popped with no end
    // tag and no mark.
    void children(const GumboNode* parent) { walk(parent, &parent->v.element.children); }
    void document(const GumboNode* document) { walk(document, &document->v.document.children); }

private:
    void walk(const GumboNode* parent, const GumboVector* parentKids)
    {
        struct Open {
            const GumboNode* node;
            const GumboVector* kids;
            unsigned next; // the child to write next
        };
        // Each entry is an open element and its place in its list of children; the first entry is
        // the parent itself.
        std::vector<Open> open{{parent, parentKids, 0}};
        while (!open.empty()) {
            Open& top = open.back();
            if (top.next == top.kids->length) {
                const GumboNode* done = top.node;
                open.pop_back();
                if (!open.empty()) {
                    mark(done, true);
                    out.append("</").append(localName(done)).append('>');
                }
                continue;
            }
            // Copied before the push_back below, because that push may reallocate the stack and
            // leave top dangling.
            const GumboNode* within = top.node;
            const auto* child = static_cast<const GumboNode*>(top.kids->data[top.next++]);
            // A template's contents are its children here, so they are written like any other
            // children.
            if (child->type == GUMBO_NODE_ELEMENT || child->type == GUMBO_NODE_TEMPLATE) {
                const bool hasContent = startTag(child);
                mark(child, false);
                if (hasContent)
                    open.push_back({child, &child->v.element.children, 0});
                else
                    mark(child, true); // void elements have no children and no end tag
            } else {
                leaf(child, within);
            }
        }
    }

    void mark(const GumboNode* element, bool end)
    {
        if (marks)
            marks->push_back({element, out.size(), end});
    }

private:
    void leaf(const GumboNode* node, const GumboNode* parent)
    {
        switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
            // Text in a raw-text element is written as is: a "<" inside SCRIPT stays "<", but in a
            // P it becomes "&lt;".
            if (rawTextParent(parent))
                out.append(node->v.text.text);
            else
                escape(node->v.text.text, false);
            break;
        case GUMBO_NODE_CDATA:
            out.append("<![CDATA[").append(node->v.text.text).append("]]>");
            break;
        case GUMBO_NODE_COMMENT:
            out.append("<!--").append(node->v.text.text).append("-->");
            break;
        // Elements never reach leaf; these cases only make the switch cover every node type.
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE:
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }

    // Writes the start tag; false for a void element, which ends there.
    bool startTag(const GumboNode* node)
    {
        const QByteArray name = localName(node);
        out.append('<').append(name);
        const GumboVector& attributes = node->v.element.attributes;
        for (unsigned k = 0; k < attributes.length; ++k) {
            const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[k]);
            out.append(' ');
            // An attribute named "xmlns" stays bare, while "xmlns:xlink" gets its prefix back from
            // the namespace.
            switch (attribute->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK: out.append("xlink:"); break;
            case GUMBO_ATTR_NAMESPACE_XML: out.append("xml:"); break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (std::strcmp(attribute->name, "xmlns") != 0)
                    out.append("xmlns:");
                break;
            case GUMBO_ATTR_NAMESPACE_NONE: break;
            }
            // Values are always quoted, so an empty value is written as name="".
            out.append(attribute->name).append("=\"");
            escape(attribute->value, true);
            out.append('"');
        }
        out.append('>');
        // Only HTML elements can be void: a BR in the SVG namespace is given children and an end
        // tag.
        return !(node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && isVoid(node->v.element.tag));
    }

    static bool isVoid(GumboTag tag)
    {
        switch (tag) {
        case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
        case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
        case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
        case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
        case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
            return true;
        default:
            return false;
        }
    }

    // A null parent or a non-element, such as the document, gives false, and so does a STYLE
    // outside the HTML namespace.
    static bool rawTextParent(const GumboNode* parent)
    {
        if (!parent || !isElement(parent) || parent->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return false;
        switch (parent->v.element.tag) {
        case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT: case GUMBO_TAG_NOSCRIPT:
            return true;
        default:
            return false;
        }
    }

    // Escapes as browsers serialize: "&", U+00A0 and, in attribute values,
    // '"'; in text "<" and ">".
    void escape(const char* text, bool attribute)
    {
        // U+00A0 arrives as the two UTF-8 bytes C2 A0; both become one "&nbsp;". Reading p[1]
        // stays in bounds because *p is not the terminator.
        for (const char* p = text; *p; ++p) {
            const char c = *p;
            if (c == '&')
                out.append("&amp;");
            else if (c == '\xC2' && p[1] == '\xA0') {
                out.append("&nbsp;");
                ++p;
            } else if (attribute && c == '"')
                out.append("&quot;");
            else if (!attribute && c == '<')
                out.append("&lt;");
            else if (!attribute && c == '>')
                out.append("&gt;");
            else
                out.append(c);
        }
    }
};

} // namespace

StaticDocument::StaticDocument(const QByteArray& bytes, const QString& location, const QString& contentType,
                               std::size_t memoryLimit)
    : m_location(location)
{
    m_reading.memoryLimit = memoryLimit;
    read(bytes, contentType);
}

StaticDocument::StaticDocument(const QByteArray& bytes, const QString& location, const QString& contentType,
                               const PageReading& reading)
    : m_reading(reading), m_location(location)
{
    read(bytes, contentType);
}

StaticDocument::~StaticDocument() = default;

// Order of trust: a byte order mark (whose bytes are dropped), then the Content-Type charset
// parameter, then a meta in the first 1024 bytes, then a guess. The prescan uses a scratch memory
// freed at the end of its block, and a failed prescan parse just leaves the charset empty.
void StaticDocument::read(const QByteArray& bytes, const QString& contentType)
{
    const ByteOrderMark mark = byteOrderMark(bytes);
    const QByteArray body = mark.length > 0 ? bytes.mid(mark.length) : bytes;
    QString charset = mark.decoderName;
    if (charset.isEmpty())
        charset = decoderNameForLabel(charsetParameter(contentType));
    if (charset.isEmpty()) {
        // Look for a meta declaration near the start before parsing it all.
        GumboMemory headMemory(m_reading.memoryLimit);
        if (const GumboOutput* head = headMemory.parse(body.left(prescanLength)))
            charset = firstMetaCharset(head->document);
    }
    const bool guessed = charset.isEmpty();
    if (guessed)
        charset = body.isValidUtf8() ? QStringLiteral("UTF-8") : QStringLiteral("windows-1252");

    parse(body, charset);
    // A page that declares its character set further down is read again with it.
    if (guessed && !m_metaCharset.isEmpty() && m_metaCharset != m_charset) {
        const QString declaredLater = m_metaCharset;
        parse(body, declaredLater);
    }
}

void StaticDocument::parse(const QByteArray& bytes, const QString& decoderName)
{
    // Everything is cleared because read may call parse twice on the same object.
    m_held.clear();
    m_heldFrom = 0;
    // A null m_memory means the page was read in parts; takeElement and src test for it.
    m_memory.reset();
    m_utf8.clear();
    m_chunks.clear();
    m_inner.clear();
    m_tags.clear();
    m_unknownNames.clear();
    m_unknownNumbers.clear();
    m_srcs.clear();
    m_srcCursor = 0;
    m_srcText.clear();
    m_baseHref.clear();
    m_baseSeen = false;
    m_metaCharset.clear();
    m_charset = decoderName;
    QByteArray utf8 = limitNesting(toUtf8(bytes, decoderName), pageNestingLimit);
    // readPageInParts returns 0 when it did not cut the page, and the code then falls through to a
    // whole parse.
    if (m_reading.partBytes > 0 && utf8.size() > m_reading.partsFrom) {
        m_parts = readPageInParts(utf8, m_reading.partBytes, m_reading.memoryLimit, [this](const PagePart& part) {
            // m_heldFrom is the document.all index of m_held[0], the first element of this part.
            takeElements(part.output, part.ownFrom, part.ownTo);
            // The part's tree goes next: what the scan reads of an OBJECT is
            // serialized now, and nothing of the tree stays held.
            for (std::size_t k = 0; k < m_held.size(); ++k) {
                // Only an OBJECT's inner markup outlives its part's tree. Serializing it also
                // records its descendants, so one that already has an entry is skipped.
                const int index = m_heldFrom + int(k);
                if (m_tags[size_t(index)] == GUMBO_TAG_OBJECT && m_inner.find(index) == m_inner.end())
                    serializeInner(index);
            }
            m_held.clear();
            // The next part's elements start numbering right after this one's.
            m_heldFrom = int(m_tags.size());
        });
        if (m_parts > 0)
            return;
    }
    m_utf8 = std::move(utf8);
    m_memory = std::make_unique<GumboMemory>(m_reading.memoryLimit);
    const GumboOutput* output = m_memory->parse(m_utf8);
    if (!output)
        throw RuntimeError(QStringLiteral("the page needs more than %1 MiB of memory to read")
                               .arg(m_reading.memoryLimit / (1024 * 1024)));
    m_parts = 1;
    // With ownTo set to UINT_MAX, every element in the tree is taken.
    takeElements(output, 0, UINT_MAX);
}

// Elements outside [ownFrom, ownTo) belong to a lead-in or the check and are not taken, but they
// are still descended into, since the page's own elements sit inside the lead-in's containers.
void StaticDocument::takeElements(const GumboInternalOutput* output, unsigned ownFrom, unsigned ownTo)
{
    // document.all: every element in document order. A template's contents
    // belong to a fragment of their own, not to the document. The walk keeps
    // a place in each open list of children, so what it holds grows with the
    // depth of the page, not with the number of children of an element.
    struct Level {
        const GumboVector* children;
        unsigned next;
    };
    std::vector<Level> open{{&output->document->v.document.children, 0}};
    while (!open.empty()) {
        Level& level = open.back();
        if (level.next == level.children->length) {
            open.pop_back();
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(level.children->data[level.next++]);
        if (!isElement(node))
            continue;
        const unsigned begins = node->v.element.start_pos.offset;
        if (begins >= ownFrom && begins < ownTo)
            takeElement(node);
        // Only plain elements are descended into, so template contents never enter document.all.
        if (node->type == GUMBO_NODE_ELEMENT && node->v.element.children.length > 0)
            open.push_back({&node->v.element.children, 0});
    }
}

// Unknown tags are numbered after GUMBO_TAG_LAST by first appearance. For <my-tag>, <x-y>,
// <my-tag>, the codes are LAST+1, LAST+2, LAST+1, and tagName gives "MY-TAG" and "X-Y".
void StaticDocument::takeElement(const GumboInternalNode* node)
{
    const GumboElement& element = node->v.element;
    const int index = int(m_tags.size());
    if (element.tag == GUMBO_TAG_UNKNOWN) {
        const QByteArray name = nameOfUnknown(element);
        auto known = m_unknownNumbers.constFind(name);
        if (known == m_unknownNumbers.constEnd()) {
            known = m_unknownNumbers.insert(name, quint32(m_unknownNames.size()));
            m_unknownNames.push_back(QString::fromUtf8(name).toUpper());
        }
        m_tags.push_back(quint32(GUMBO_TAG_LAST) + 1 + *known);
    } else {
        m_tags.push_back(quint32(element.tag));
    }
    // A tree held whole gives its src values itself.
    if (const char* src = m_memory ? nullptr : attributeValue(node, "src")) {
        const qsizetype length = qsizetype(std::strlen(src));
        m_srcs.push_back(Src{index, int(length), m_srcText.size()});
        m_srcText.append(src, length);
    }
    // When the page is parsed whole, m_held holds every element and m_heldFrom is 0, so
    // m_held[index] is the element itself.
    m_held.push_back(node);
    if (element.tag_namespace == GUMBO_NAMESPACE_HTML)
        noteDeclaration(node);
}

void StaticDocument::noteDeclaration(const GumboInternalNode* node)
{
    // The first BASE with an href wins; a BASE without one leaves m_baseSeen false. Likewise, a
    // META whose label names no decoder leaves the way open for a later one.
    if (!m_baseSeen && node->v.element.tag == GUMBO_TAG_BASE) {
        if (const char* href = attributeValue(node, "href")) {
            m_baseHref = QString::fromUtf8(href).trimmed();
            m_baseSeen = true;
        }
    } else if (m_metaCharset.isEmpty() && node->v.element.tag == GUMBO_TAG_META) {
        m_metaCharset = decoderNameForLabel(metaDeclaration(node), true);
    }
}

void StaticDocument::checkIndex(int index) const
{
    if (index < 0 || size_t(index) >= m_tags.size())
        throw RuntimeError(QStringLiteral("Object required"));
}

int StaticDocument::allLength() const
{
    return int(m_tags.size());
}

QString StaticDocument::tagName(int index) const
{
    checkIndex(index);
    const quint32 tag = m_tags[size_t(index)];
    // Codes above GUMBO_TAG_LAST index m_unknownNames.
    if (tag > quint32(GUMBO_TAG_LAST))
        return m_unknownNames[tag - quint32(GUMBO_TAG_LAST) - 1];
    return knownTagName(GumboTag(tag));
}

// Precondition: index must be one of the held elements, so its tree is still alive.
void StaticDocument::serializeInner(int index) const
{
    std::vector<Serializer::Mark> marks;
    Serializer serializer;
    serializer.marks = &marks;
    serializer.children(m_held[size_t(index - m_heldFrom)]);
    const QByteArray& bytes = serializer.out;

    // One conversion to UTF-16, piece by piece between the marks (which stand
    // at tag boundaries, never inside a character), so that each mark's byte
    // offset becomes an offset in the text. The elements inside are the next
    // ones of document.all, except those in template contents.
    const int chunk = int(m_chunks.size());
    m_chunks.emplace_back();
    QString& text = m_chunks.back();
    text.reserve(bytes.size());
    std::vector<int> openIndex; // index of each open element, -1 inside a template
    // takeElement pushed elements in preorder, so the descendants follow the element in m_held. A
    // pointer match means an element inside template contents, which is absent from m_held, gets
    // -1.
    size_t nextHeld = size_t(index - m_heldFrom) + 1;
    int templateDepth = 0;
    qsizetype converted = 0;
    // Example: serializing <div><b>x</b></div> gives the bytes "<b>x</b>", with B's start mark at
    // 3 and its end mark at 4, so B's inner markup is [3, 4), which is "x". A two-byte "é" before
    // a mark would shift later offsets by only one UTF-16 unit.
    for (const Serializer::Mark& mark : marks) {
        text += QString::fromUtf8(bytes.constData() + converted, mark.offset - converted);
        converted = mark.offset;
        const bool isTemplate = mark.element->type == GUMBO_NODE_TEMPLATE;
        if (!mark.end) {
            int at = -1;
            if (templateDepth == 0 && nextHeld < m_held.size() && m_held[nextHeld] == mark.element)
                at = m_heldFrom + int(nextHeld++);
            openIndex.push_back(at);
            if (at >= 0 && m_inner.find(at) == m_inner.end())
                m_inner[at] = Inner{-2, text.size(), 0}; // begun; its end follows
            if (isTemplate)
                ++templateDepth;
        } else {
            if (isTemplate)
                --templateDepth;
            const int at = openIndex.back();
            openIndex.pop_back();
            if (at >= 0) {
                Inner& inner = m_inner[at];
                if (inner.chunk == -2) {
                    inner.chunk = chunk;
                    inner.end = text.size();
                }
            }
        }
    }
    text += QString::fromUtf8(bytes.constData() + converted, bytes.size() - converted);
    // The element itself spans the whole chunk.
    m_inner[index] = Inner{chunk, 0, text.size()};
}

QString StaticDocument::innerHTML(int index) const
{
    return innerMarkup(index)->view().toString();
}

// When the page was read in parts, this works only for OBJECTs, their descendants, and the
// elements of the part being taken, and it throws for anything else.
std::optional<MarkupSlice> StaticDocument::innerMarkup(int index) const
{
    checkIndex(index);
    auto inner = m_inner.find(index);
    if (inner == m_inner.end()) {
        if (index < m_heldFrom || size_t(index - m_heldFrom) >= m_held.size())
            throw RuntimeError(QStringLiteral("the inner markup of a %1 of a page read in parts is not kept")
                                   .arg(tagName(index)));
        serializeInner(index);
        inner = m_inner.find(index);
    }
    return MarkupSlice{QStringView(m_chunks[size_t(inner->second.chunk)]), inner->second.begin,
                       inner->second.end};
}

QString StaticDocument::src(int index) const
{
    checkIndex(index);
    // The tree is held whole, so the attribute is read straight from it.
    if (m_memory) {
        const char* value = attributeValue(m_held[size_t(index)], "src");
        return value ? QString::fromUtf8(value) : QString();
    }
    // The first src at or past the element: where the last one was found or
    // the next, when the scan goes in order; else searched for.
    const auto firstAtOrPast = [this, index](std::size_t at) {
        return (at == 0 || m_srcs[at - 1].index < index) && (at == m_srcs.size() || m_srcs[at].index >= index);
    };
    // Example: with src entries for indexes 2, 5 and 9 and the cursor at 1, asking for 9 fails at
    // 1 but succeeds at 2, so the cursor moves to 2. Asking for 7 also lands on 2, but because
    // index 9 is not 7 it gives an empty string.
    std::size_t at = std::min(m_srcCursor, m_srcs.size());
    if (!firstAtOrPast(at)) {
        if (at < m_srcs.size() && firstAtOrPast(at + 1))
            ++at;
        else
            at = std::size_t(std::lower_bound(m_srcs.begin(), m_srcs.end(), index,
                                              [](const Src& src, int wanted) { return src.index < wanted; })
                             - m_srcs.begin());
    }
    m_srcCursor = at;
    if (at >= m_srcs.size() || m_srcs[at].index != index)
        return QString();
    const Src& found = m_srcs[at];
    return QString::fromUtf8(m_srcText.constData() + found.begin, found.length);
}

QString StaticDocument::location() const
{
    return m_location;
}

// Empty when no BASE carried an href; the value is trimmed but not resolved against the location.
QString StaticDocument::baseHref() const
{
    return m_baseHref;
}

} // namespace zv
