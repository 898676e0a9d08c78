#pragma once
#include <QByteArray>
#include <QString>
#include <gumbo.h>
#include <vector>

// What the static document reads of the parser's tree: names, attributes and
// the serialization of an element's content as innerHTML gives it.
namespace zv {

// The name of an element of a tag the parser does not know, as written.
QByteArray nameOfUnknown(const GumboElement& element);
// The element's name as the serializer writes it: lower case for HTML, the
// adjusted case for SVG ("foreignObject").
QByteArray localName(const GumboNode* node);
// Upper-case tag names of the known tags, made once and shared.
const QString& knownTagName(GumboTag tag);
bool isElement(const GumboNode* node);
const char* attributeValue(const GumboNode* node, const char* name);
bool isHtml(const GumboNode* node, GumboTag tag);
// The character set a META element declares (raw label), or empty.
QString metaDeclaration(const GumboNode* node);
// The first meta declaration in a parsed tree, as a decoder name.
QString firstMetaCharset(const GumboNode* root);

} // namespace zv
