#pragma once
#include "zorvane/platform/document.h"

namespace zv::test {

// A document read only through innerHTML copies, as a document that cannot
// hand out its markup in place is read: the scan must list the same rows
// through it as through the document it wraps.
class CopyingDocument : public Document {
public:
    explicit CopyingDocument(const Document& inner) : m_inner(inner) {}
    int allLength() const override { return m_inner.allLength(); }
    QString tagName(int index) const override { return m_inner.tagName(index); }
    QString innerHTML(int index) const override { return m_inner.innerHTML(index); }
    QString src(int index) const override { return m_inner.src(index); }
    QString location() const override { return m_inner.location(); }
    QString baseHref() const override { return m_inner.baseHref(); }

private:
    const Document& m_inner;
};

} // namespace zv::test
