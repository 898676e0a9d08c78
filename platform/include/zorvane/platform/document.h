#pragma once
#include <QString>
#include <QStringView>
#include <optional>

namespace zv {

// An element's inner markup as a range [begin, end) of a larger text, which
// also holds the markup of the elements around it that were serialized with it.
struct MarkupSlice {
    QStringView whole;
    qsizetype begin = 0;
    qsizetype end = 0;
    QStringView view() const { return whole.mid(begin, end - begin); }
};

// The page's document as the scan reads it: document.all in document order,
// tag names upper-case. Each read fetches the element afresh; a read that
// cannot be served throws zv::RuntimeError.
class Document {
public:
    virtual ~Document() = default;
    virtual int allLength() const = 0;
    virtual QString tagName(int index) const = 0;
    virtual QString innerHTML(int index) const = 0;
    // The same markup as a slice of a text shared with the elements it holds
    // (valid while the document lives), for documents that serialize an
    // element with everything inside it once; std::nullopt when the document
    // has no such text. Nested elements then cost no copies.
    virtual std::optional<MarkupSlice> innerMarkup(int index) const
    {
        (void)index;
        return std::nullopt;
    }
    // The src property of an EMBED, as written in the page.
    virtual QString src(int index) const = 0;
    // document.location: the full address of the top-level page.
    virtual QString location() const = 0;
    // The address a <base href> of the page declares, as written; empty when
    // the page declares none.
    virtual QString baseHref() const { return {}; }
};

} // namespace zv
