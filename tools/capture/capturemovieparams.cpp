/*
 * Builds a table from a page's markup that maps each movie address to the flashvars and size that
 * its OBJECT or EMBED element gives. movieParameters takes element 0's inner markup, wraps it in
 * an html element and parses it again with gumbo under a memory cap. It then walks the tree
 * depth-first with an explicit stack and hands each OBJECT to objectInside, which collects that
 * OBJECT's own PARAMs and its first EMBED. Each address is resolved against the page's base
 * address and keyed with movieKey. The first element to name a key keeps it.
 */
#include "capturemovieparams.h"

#include "library/archive/archive.h"
#include "platform/htmldocument/gumbomemory.h"
#include "zorvane/common/runtimeerror.h"

#include <gumbo.h>
#include <vector>

namespace zv {

namespace {

// The parse of a page's markup again takes at most this much memory.
constexpr std::size_t maxParseBytes = std::size_t(256) << 20;

// Returns an empty QString when the attribute is absent; a present value is decoded as UTF-8.
QString attribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* found = gumbo_get_attribute(&element.attributes, name);
    return found ? QString::fromUtf8(found->value) : QString();
}

bool isElement(const GumboNode* node, GumboTag tag)
{
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag;
}

// The PARAMs inside an OBJECT, not those of an OBJECT inside it; the first
// EMBED inside it.
void objectInside(const GumboNode* object, QHash<QString, QString>& params, const GumboNode*& embed)
{
    // Children are pushed last to first, so they pop in document order: the first PARAM of a name
    // and the first EMBED in the markup are the ones kept.
    std::vector<const GumboNode*> stack{object};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        // A nested OBJECT is passed over along with everything under it, because its children are
        // never pushed. Its PARAMs and EMBED go only to that OBJECT, which the outer walk in
        // movieParameters reaches on its own.
        if (node != object && isElement(node, GUMBO_TAG_OBJECT))
            continue;
        if (isElement(node, GUMBO_TAG_PARAM)) {
            // Names are trimmed and lower-cased before the lookup, so a PARAM named "FlashVars "
            // fills the "flashvars" entry.
            const QString name = attribute(node->v.element, "name").trimmed().toLower();
            if (!name.isEmpty() && !params.contains(name))
                params.insert(name, attribute(node->v.element, "value"));
        }
        if (!embed && isElement(node, GUMBO_TAG_EMBED))
            embed = node;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
}

} // namespace

QString movieKey(const QUrl& url)
{
    return archive::addressKey(url);
}

QHash<QString, MovieParameters> movieParameters(const Document& doc)
{
    QHash<QString, MovieParameters> table;
    QByteArray markup;
    // A RuntimeError from reading the document gives the same empty table as a document with no
    // elements.
    try {
        if (doc.allLength() < 1)
            return table;
        markup = QByteArray("<html>") + doc.innerHTML(0).toUtf8() + "</html>";
    } catch (const RuntimeError&) {
        return table;
    }
    const QUrl location(doc.location());
    const QString baseHref = doc.baseHref().trimmed();
    const QUrl base = baseHref.isEmpty() ? location : location.resolved(QUrl(baseHref));
    // Blank addresses are dropped. When a key is already in the table, the entry from the earlier
    // element stays.
    auto add = [&](const QString& address, const MovieParameters& parameters) {
        const QString trimmed = address.trimmed();
        if (trimmed.isEmpty())
            return;
        const QString key = movieKey(base.resolved(QUrl(trimmed)));
        if (!table.contains(key))
            table.insert(key, parameters);
    };

    GumboMemory memory(maxParseBytes);
    const GumboOutput* output = memory.parse(markup);
    // A parse that fails, such as one that would exceed maxParseBytes, leaves no output and yields
    // the empty table.
    if (!output)
        return table;
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        // TEMPLATE nodes also carry v.element, so movies inside a template's content are found
        // too.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_OBJECT) {
            QHash<QString, QString> params;
            const GumboNode* embed = nullptr;
            objectInside(node, params, embed);
            MovieParameters parameters;
            // The OBJECT's own PARAM or attribute wins, and the EMBED fills in only what the
            // OBJECT leaves empty.
            parameters.flashvars = params.value(QStringLiteral("flashvars"));
            if (parameters.flashvars.isEmpty() && embed)
                parameters.flashvars = attribute(embed->v.element, "flashvars");
            parameters.width = attribute(element, "width");
            parameters.height = attribute(element, "height");
            if (parameters.width.isEmpty() && embed)
                parameters.width = attribute(embed->v.element, "width");
            if (parameters.height.isEmpty() && embed)
                parameters.height = attribute(embed->v.element, "height");
            // One set of parameters is recorded under every address the OBJECT names, so a movie
            // found by any of them gets the same flashvars and size.
            add(attribute(element, "data"), parameters);
            add(params.value(QStringLiteral("movie")), parameters);
            add(params.value(QStringLiteral("src")), parameters);
            if (embed)
                add(attribute(embed->v.element, "src"), parameters);
        } else if (element.tag == GUMBO_TAG_EMBED) {
            add(attribute(element, "src"), MovieParameters{attribute(element, "flashvars"), attribute(element, "width"),
                                                           attribute(element, "height")});
        }
        const GumboVector& children = element.children;
        for (unsigned i = children.length; i > 0; --i)
            stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
    }
    return table;
}

} // namespace zv
