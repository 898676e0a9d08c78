/*
 * Reads names and attributes of elements in a gumbo parse tree, and finds the character set a page
 * declares in its META elements. localName and knownTagName turn gumbo's tag enum, or the written
 * text of an unknown tag, into the names a serializer or a DOM view uses. metaDeclaration reads
 * one META element. firstMetaCharset walks the tree in document order and passes each declaration
 * through decoderNameForLabel until one names a usable decoder.
 */
#include "platform/htmldocument/gumbomarkup.h"
#include "platform/htmldocument/charset.h"
#include <array>
#include <cstring>

namespace zv {

QByteArray nameOfUnknown(const GumboElement& element)
{
    // A local copy of the piece, because gumbo narrows it in place from the whole written tag,
    // such as "<x-foo a=1>", to just the name.
    GumboStringPiece piece = element.original_tag;
    if (piece.data == nullptr || piece.length == 0)
        return QByteArray();
    gumbo_tag_from_original_text(&piece);
    return QByteArray(piece.data, int(piece.length));
}

QByteArray localName(const GumboNode* node)
{
    const GumboElement& element = node->v.element;
    if (element.tag == GUMBO_TAG_UNKNOWN) {
        // Unknown tags keep the case they were written in, so they are lowered here to match the
        // lower-case names of known tags.
        QByteArray name = nameOfUnknown(element).toLower();
        if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
            GumboStringPiece piece{name.constData(), size_t(name.size())};
            if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
                return QByteArray(adjusted);
        }
        return name;
    }
    // Gumbo gives known SVG tags in lower case. The SVG table restores mixed case ("foreignobject"
    // → "foreignObject") and gives null for names that need no change.
    if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
        const char* normal = gumbo_normalized_tagname(element.tag);
        GumboStringPiece piece{normal, std::strlen(normal)};
        if (const char* adjusted = gumbo_normalize_svg_tagname(&piece))
            return QByteArray(adjusted);
        return QByteArray(normal);
    }
    return QByteArray(gumbo_normalized_tagname(element.tag));
}

const QString& knownTagName(GumboTag tag)
{
    // Built on the first call; the references it hands out stay valid for the rest of the program.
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

QString metaDeclaration(const GumboNode* node)
{
    // A charset attribute decides whenever it is present, even with an empty value. Only without
    // one is http-equiv="Content-Type" read, compared without regard to case.
    if (const char* charset = attributeValue(node, "charset"))
        return QString::fromUtf8(charset);
    const char* equiv = attributeValue(node, "http-equiv");
    const char* content = attributeValue(node, "content");
    if (equiv && content && qstricmp(equiv, "content-type") == 0)
        return charsetParameter(QString::fromUtf8(content));
    return QString();
}

QString firstMetaCharset(const GumboNode* root)
{
    // An explicit stack instead of recursion, so a deeply nested page cannot exhaust the call
    // stack.
    std::vector<const GumboNode*> stack{root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (isElement(node)) {
            if (isHtml(node, GUMBO_TAG_META)) {
                // A META whose label names no usable encoding is passed over and the search goes
                // on, so a later valid declaration can still win.
                const QString name = decoderNameForLabel(metaDeclaration(node), true);
                if (!name.isEmpty())
                    return name;
            }
            children = &node->v.element.children;
        }
        if (children) {
            // Children are pushed in reverse so the first child is popped first, which keeps
            // document order.
            for (unsigned k = children->length; k > 0; --k)
                stack.push_back(static_cast<const GumboNode*>(children->data[k - 1]));
        }
    }
    return QString();
}

} // namespace zv
