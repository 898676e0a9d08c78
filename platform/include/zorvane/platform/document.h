#pragma once
#include <QString>

namespace zv {

// The page's document as the scan reads it: document.all in document order,
// tag names upper-case. Each read fetches the element afresh; a read that
// cannot be served throws zv::RuntimeError.
class Document {
public:
    virtual ~Document() = default;
    virtual int allLength() const = 0;
    virtual QString tagName(int index) const = 0;
    virtual QString innerHTML(int index) const = 0;
    // The src property of an EMBED, as written in the page.
    virtual QString src(int index) const = 0;
    // document.location: the full address of the top-level page.
    virtual QString location() const = 0;
    // The address a <base href> of the page declares, as written; empty when
    // the page declares none.
    virtual QString baseHref() const { return {}; }
};

} // namespace zv
