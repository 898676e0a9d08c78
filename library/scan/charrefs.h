#pragma once
#include <QString>

namespace zv {

// Text with the character references that markup uses to escape an attribute
// value replaced by the characters they stand for: "&amp;", "&quot;",
// "&apos;", "&lt;", "&gt;", "&nbsp;" and numeric references ("&#38;",
// "&#x26;"). Anything else, such as an unknown name or a lone "&", stays.
QString decodeCharacterReferences(const QString& text);

} // namespace zv
