#include "platform/htmldocument/staticdocument.h"
#include "platform/htmldocument/charset.h"
#include "platform/htmldocument/gumbomemory.h"
#include "platform/htmldocument/nestinglimit.h"
#include "zorvane/common/runtimeerror.h"
#include <gumbo.h>
#include <array>
#include <cstdlib>
#include <cstring>

namespace zv {

namespace {

// The encoding sniffer looks at this much of the page for a meta declaration
// before the whole page is parsed, as browsers do.
constexpr qsizetype prescanLength = 1024;

QByteArray nameOfUnknown(const GumboElement& element)
{
    GumboStringPiece piece = element.original_tag;
    if (piece.data == nullptr || piece.length == 0)
        return QByteArray();
    gumbo_tag_from_original_text(&piece);
    return QByteArray(piece.data, int(piece.length));
}

// The element's name as the serializer writes it: lower case for HTML, the
// adjusted case for SVG ("foreignObject").
QByteArray localName(const GumboNode* node)
{
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_UNKNOWN) {
        QByteArray name = nameOfUnknown(element).toLower();
        if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
            GumboStringPiece piece{name.constData(), size_t(name.size())};
            if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
                return QByteArray(adjusted);
        }
        return name;
    }
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        const char* normal = gumbo_normalized_tagname(element.tag);
        GumboStringPiece piece{normal, std::strlen(normal)};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
            return QByteArray(adjusted);
        return QByteArray(normal);
    }
    return QByteArray(gumbo_normalized_tagname(element.tag));
}

// Upper-case tag names of the known tags, made once and shared.
const QString& knownTagName(GumboTag tag)
{
    static const std::array<QString, GUMBO_TAG_LAST + 1> names = [] {
        std::array<QString, GUMBO_TAG_LAST + 1> made;
        for (int t = 0; t < GUMBO_TAG_LAST; ++t)
            made[t] = QString::fromLatin1(gumbo_normalized_tagname(GumboTag(t))).toUpper();
        return made;
    }();
    return names[tag];
}

bool isElement(const GumboNode* node)
{
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

const char* attributeValue(const GumboNode* node, const char* name)
{
    const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
    return attribute ? attribute->value : nullptr;
}

bool isHtml(const GumboNode* node, GumboTag tag)
{
    return isElement(node) && node->v.element.tag == tag && node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML;
}

// The character set a META element declares (raw label), or empty.
QString metaDeclaration(const GumboNode* node)
{
    if (const char* charset = attributeValue(node, "charset"))
        return QString::fromUtf8(charset);
    const char* equiv = attributeValue(node, "http-equiv");
    const char* content = attributeValue(node, "content");
    if (equiv && content && qstricmp(equiv, "content-type") == 0)
        return charsetParameter(QString::fromUtf8(content));
    return QString();
}

} // namespace

namespace {

// The first meta declaration in a parsed tree, as a decoder name.
QString firstMetaCharset(const GumboNode* root)
{
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (isElement(node)) {
            if (isHtml(node, GUMBO_TAG_META)) {
                const QString name = decoderNameForLabel(metaDeclaration(node), true);
                if (!name.isEmpty())
                    return name;
            }
            children = &node->v.element.children;
        }
        if (children) {
            for (unsigned k = children->length; k > 0; --k)
                stack.push_back(static_cast<const GumboNode*>(children->data[k - 1]));
        }
    }
    return QString();
}

// Serialization of a node's children as innerHTML gives them. The walk keeps
// its own stack, so the depth of the page costs no call stack.
class Serializer {
public:
    QByteArray out;

    // Where an element's inner markup begins (after its start tag) or ends
    // (before its end tag) in out.
    struct Mark {
        const GumboNode* element;
        qsizetype offset;
        bool end;
    };
    std::vector<Mark>* marks = nullptr; // recorded when set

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
            const GumboNode* within = top.node;
            const auto* child = static_cast<const GumboNode*>(top.kids->data[top.next++]);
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
            switch (attribute->attr_namespace) {
            case GUMBO_ATTR_NAMESPACE_XLINK: out.append("xlink:"); break;
            case GUMBO_ATTR_NAMESPACE_XML: out.append("xml:"); break;
            case GUMBO_ATTR_NAMESPACE_XMLNS:
                if (std::strcmp(attribute->name, "xmlns") != 0)
                    out.append("xmlns:");
                break;
            case GUMBO_ATTR_NAMESPACE_NONE: break;
            }
            out.append(attribute->name).append("=\"");
            escape(attribute->value, true);
            out.append('"');
        }
        out.append('>');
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
    : m_memoryLimit(memoryLimit), m_location(location)
{
    const ByteOrderMark mark = byteOrderMark(bytes);
    const QByteArray body = mark.length > 0 ? bytes.mid(mark.length) : bytes;
    QString charset = mark.decoderName;
    if (charset.isEmpty())
        charset = decoderNameForLabel(charsetParameter(contentType));
    if (charset.isEmpty()) {
        // Look for a meta declaration near the start before parsing it all.
        GumboMemory headMemory(m_memoryLimit);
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

StaticDocument::~StaticDocument() = default;

void StaticDocument::parse(const QByteArray& bytes, const QString& decoderName)
{
    m_output = nullptr;
    m_chunks.clear();
    m_inner.clear();
    m_memory = std::make_unique<GumboMemory>(m_memoryLimit);
    m_all.clear();
    m_tags.clear();
    m_baseHref.clear();
    m_metaCharset.clear();
    m_charset = decoderName;
    m_utf8 = limitNesting(toUtf8(bytes, decoderName), pageNestingLimit);
    m_output = m_memory->parse(m_utf8);
    if (!m_output)
        throw RuntimeError(QStringLiteral("the page needs more than %1 MiB of memory to read")
                               .arg(m_memoryLimit / (1024 * 1024)));

    // document.all: every element in document order. A template's contents
    // belong to a fragment of their own, not to the document.
    bool baseSeen = false;
    std::vector<const GumboNode*> stack{m_output->document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            m_all.push_back(node);
            m_tags.push_back(quint16(node->v.element.tag));
            if (node->type == GUMBO_NODE_ELEMENT)
                children = &node->v.element.children;
            if (node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
                if (!baseSeen && node->v.element.tag == GUMBO_TAG_BASE) {
                    if (const char* href = attributeValue(node, "href")) {
                        m_baseHref = QString::fromUtf8(href).trimmed();
                        baseSeen = true;
                    }
                } else if (m_metaCharset.isEmpty() && node->v.element.tag == GUMBO_TAG_META) {
                    m_metaCharset = decoderNameForLabel(metaDeclaration(node), true);
                }
            }
        }
        if (children) {
            for (unsigned k = children->length; k > 0; --k)
                stack.push_back(static_cast<const GumboNode*>(children->data[k - 1]));
        }
    }
}

const GumboNode* StaticDocument::element(int index) const
{
    if (index < 0 || size_t(index) >= m_all.size())
        throw RuntimeError(QStringLiteral("Object required"));
    return m_all[size_t(index)];
}

int StaticDocument::allLength() const
{
    return int(m_all.size());
}

QString StaticDocument::tagName(int index) const
{
    const GumboNode* node = element(index);
    const auto tag = GumboTag(m_tags[size_t(index)]);
    if (tag != GUMBO_TAG_UNKNOWN)
        return knownTagName(tag);
    return QString::fromUtf8(nameOfUnknown(node->v.element)).toUpper();
}

void StaticDocument::serializeInner(int index) const
{
    if (m_inner.empty())
        m_inner.assign(m_all.size(), Inner{});
    if (m_inner[size_t(index)].chunk >= 0)
        return;
    std::vector<Serializer::Mark> marks;
    Serializer serializer;
    serializer.marks = &marks;
    serializer.children(m_all[size_t(index)]);
    const QByteArray& bytes = serializer.out;

    // One conversion to UTF-16, piece by piece between the marks (which stand
    // at tag boundaries, never inside a character), so that each mark's byte
    // offset becomes an offset in the text. The elements inside are the next
    // ones of document.all, except those in template contents.
    const int chunk = int(m_chunks.size());
    m_chunks.emplace_back();
    QString& text = m_chunks.back();
    text.reserve(bytes.size());
    std::vector<qsizetype> openIndex; // m_all position of each open element, -1 inside a template
    size_t nextIndex = size_t(index) + 1;
    int templateDepth = 0;
    qsizetype converted = 0;
    for (const Serializer::Mark& mark : marks) {
        text += QString::fromUtf8(bytes.constData() + converted, mark.offset - converted);
        converted = mark.offset;
        const bool isTemplate = mark.element->type == GUMBO_NODE_TEMPLATE;
        if (!mark.end) {
            qsizetype at = -1;
            if (templateDepth == 0 && nextIndex < m_all.size() && m_all[nextIndex] == mark.element)
                at = qsizetype(nextIndex++);
            openIndex.push_back(at);
            if (at >= 0 && m_inner[size_t(at)].chunk < 0)
                m_inner[size_t(at)] = Inner{-2, text.size(), 0}; // begun; its end follows
            if (isTemplate)
                ++templateDepth;
        } else {
            if (isTemplate)
                --templateDepth;
            const qsizetype at = openIndex.back();
            openIndex.pop_back();
            if (at >= 0 && m_inner[size_t(at)].chunk == -2) {
                m_inner[size_t(at)].chunk = chunk;
                m_inner[size_t(at)].end = text.size();
            }
        }
    }
    text += QString::fromUtf8(bytes.constData() + converted, bytes.size() - converted);
    m_inner[size_t(index)] = Inner{chunk, 0, text.size()};
}

QString StaticDocument::innerHTML(int index) const
{
    return innerMarkup(index)->view().toString();
}

std::optional<MarkupSlice> StaticDocument::innerMarkup(int index) const
{
    element(index); // throws out of range
    serializeInner(index);
    const Inner& inner = m_inner[size_t(index)];
    return MarkupSlice{QStringView(m_chunks[size_t(inner.chunk)]), inner.begin, inner.end};
}

QString StaticDocument::src(int index) const
{
    const char* value = attributeValue(element(index), "src");
    return value ? QString::fromUtf8(value) : QString();
}

QString StaticDocument::location() const
{
    return m_location;
}

QString StaticDocument::baseHref() const
{
    return m_baseHref;
}

} // namespace zv
