#pragma once
#include "zorvane/platform/document.h"
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct GumboInternalOutput;
struct GumboInternalNode;

namespace zv {

class GumboMemory;

constexpr std::size_t pageParseMemoryLimit = std::size_t(768) * 1024 * 1024;

// A page's document built from its bytes with the HTML5 parser, without
// scripts: document.all is every element in document order (html, head and
// body included), tag names upper-case, innerHTML serialized from the tree as
// browsers serialize it, the src of an element as written in the page, the
// location the page's address.
//
// The parsed page may take up to memoryLimit (some 280 bytes an element, so
// about 2.8 million elements in pageParseMemoryLimit): a page that needs more, or for
// which the system has no memory left, throws zv::RuntimeError from the
// constructor, and nothing of it stays.
//
// The character set comes from a byte-order mark, else the charset of the
// Content-Type header, else the page's meta declaration (charset, or an
// http-equiv Content-Type content), else UTF-8 when the bytes are valid UTF-8
// and Windows-1252 when not.
class StaticDocument : public Document {
public:
    StaticDocument(const QByteArray& bytes, const QString& location, const QString& contentType = QString(),
                   std::size_t memoryLimit = pageParseMemoryLimit);
    ~StaticDocument() override;
    StaticDocument(const StaticDocument&) = delete;
    StaticDocument& operator=(const StaticDocument&) = delete;

    int allLength() const override;
    QString tagName(int index) const override;
    QString innerHTML(int index) const override;
    std::optional<MarkupSlice> innerMarkup(int index) const override;
    QString src(int index) const override;
    QString location() const override;
    QString baseHref() const override;

    // The decoder name the page was read with ("UTF-8", "GBK", ...).
    QString characterSet() const { return m_charset; }

private:
    void parse(const QByteArray& bytes, const QString& decoderName);
    void collectElements();
    // Takes the page's first base address and its first meta declaration of
    // a character set.
    void noteDeclaration(const GumboInternalNode* htmlElement, bool& baseSeen);
    std::size_t m_memoryLimit;
    const GumboInternalNode* element(int index) const; // throws RuntimeError out of range
    // Serializes the element's inner markup once, into a text of its own that
    // also holds the inner markup of every element inside it, as ranges: the
    // scan, going in document order, serializes each outermost OBJECT once.
    void serializeInner(int index) const;

    QString m_location;
    QString m_charset;
    QByteArray m_utf8; // the parser's input: the tree points into it
    std::unique_ptr<GumboMemory> m_memory; // owns the tree m_output points into
    GumboInternalOutput* m_output = nullptr;
    // In blocks (a deque): growing it never holds a copy of the whole.
    std::deque<const GumboInternalNode*> m_all;
    std::deque<quint16> m_tags; // each element's tag, kept beside it: the walk reads only these
    struct Inner {
        int chunk = -1; // in m_chunks; -1 not serialized yet
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    mutable std::deque<QString> m_chunks; // stable: slices point into them
    mutable std::vector<Inner> m_inner;   // beside m_all
    QString m_baseHref;
    QString m_metaCharset; // as the page declares it, decoder name
};

} // namespace zv
