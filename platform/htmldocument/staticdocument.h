#pragma once
#include "zorvane/platform/document.h"
#include <QByteArray>
#include <QHash>
#include <QString>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct GumboInternalOutput;
struct GumboInternalNode;

namespace zv {

class GumboMemory;

constexpr std::size_t pageParseMemoryLimit = std::size_t(768) * 1024 * 1024;

// How a page is read. A page of more than partsFrom bytes (as UTF-8) is read
// in parts of about partBytes (pageparts.h): only one part's tree is held at
// a time, and what the scan reads of each element is kept without it.
struct PageReading {
    // The most one tree (the page's, or a part's) may take.
    std::size_t memoryLimit = pageParseMemoryLimit;
    qsizetype partsFrom = qsizetype(8) * 1024 * 1024;
    qsizetype partBytes = qsizetype(1) * 1024 * 1024; // 0: never in parts
};

// A page's document built from its bytes with the HTML5 parser, without
// scripts: document.all is every element in document order (html, head and
// body included), tag names upper-case, innerHTML serialized from the tree as
// browsers serialize it, the src of an element as written in the page, the
// location the page's address.
//
// A parsed tree may take up to memoryLimit (some 280 bytes an element, so
// about 2.8 million elements in pageParseMemoryLimit): a page or part that
// needs more, or for which the system has no memory left, throws
// zv::RuntimeError from the constructor, and nothing of it stays.
//
// A page read in parts keeps the inner markup of its OBJECT elements and of
// the elements inside them, which is what the scan reads; innerHTML of any
// other of its elements throws zv::RuntimeError.
//
// The character set comes from a byte-order mark, else the charset of the
// Content-Type header, else the page's meta declaration (charset, or an
// http-equiv Content-Type content), else UTF-8 when the bytes are valid UTF-8
// and Windows-1252 when not.
class StaticDocument : public Document {
public:
    StaticDocument(const QByteArray& bytes, const QString& location, const QString& contentType = QString(),
                   std::size_t memoryLimit = pageParseMemoryLimit);
    StaticDocument(const QByteArray& bytes, const QString& location, const QString& contentType,
                   const PageReading& reading);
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
    // How many parts the page was parsed in: 1 when whole.
    int partsRead() const { return m_parts; }

private:
    void read(const QByteArray& bytes, const QString& contentType);
    void parse(const QByteArray& bytes, const QString& decoderName);
    // Takes the elements of a tree that begin in [ownFrom, ownTo) of its
    // input, in document order, and holds them (m_held) for serializing.
    void takeElements(const GumboInternalOutput* output, unsigned ownFrom, unsigned ownTo);
    void takeElement(const GumboInternalNode* node);
    // Takes the page's first base address and its first meta declaration of
    // a character set.
    void noteDeclaration(const GumboInternalNode* htmlElement);
    void checkIndex(int index) const; // throws RuntimeError out of range
    // Serializes the element's inner markup once, into a text of its own that
    // also holds the inner markup of every element inside it, as ranges: the
    // scan, going in document order, serializes each outermost OBJECT once.
    // The element must be held.
    void serializeInner(int index) const;

    PageReading m_reading;
    QString m_location;
    QString m_charset;
    int m_parts = 0;
    QByteArray m_utf8; // the input of a tree held whole: the tree points into it
    std::unique_ptr<GumboMemory> m_memory; // owns the tree held whole
    // Every element of the page, in blocks (a deque: growing it never holds a
    // copy of the whole): its tag, or past GUMBO_TAG_LAST the number of its
    // name among m_unknownNames.
    std::deque<quint32> m_tags;
    std::vector<QString> m_unknownNames; // upper case
    QHash<QByteArray, quint32> m_unknownNumbers;
    // The src attributes of a page read in parts, as UTF-8 in one text, by
    // element in document order (a tree held whole gives its own).
    struct Src {
        int index;
        int length;
        qsizetype begin;
    };
    std::deque<Src> m_srcs;
    mutable std::size_t m_srcCursor = 0; // where the last src was found: the scan asks in order
    QByteArray m_srcText;
    // The parser's elements held: all of a page held whole, else the part's
    // being taken; m_held[0] is element m_heldFrom.
    std::deque<const GumboInternalNode*> m_held;
    int m_heldFrom = 0;
    struct Inner {
        int chunk = -1; // in m_chunks; -2 while being serialized
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    mutable std::deque<QString> m_chunks; // stable: slices point into them
    mutable std::unordered_map<int, Inner> m_inner; // by element
    QString m_baseHref;
    bool m_baseSeen = false; // the first BASE with an href, even an empty one, gives the base
    QString m_metaCharset; // as the page declares it, decoder name
};

} // namespace zv
