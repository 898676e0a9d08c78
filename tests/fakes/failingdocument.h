#pragma once
#include "zorvane/platform/document.h"
#include "zorvane/common/runtimeerror.h"
#include <memory>

namespace zv::test {

// A document whose reads of tag names fail from one element on, as a page that
// goes away under the scan does. Everything else is the wrapped document's.
class FailingDocument : public Document {
public:
    // inner must outlive this document.
    FailingDocument(const Document& inner, int failFrom) : m_inner(inner), m_failFrom(failFrom) {}
    // Keeps inner alive as long as this document.
    FailingDocument(std::shared_ptr<const Document> inner, int failFrom)
        : m_owned(std::move(inner)), m_inner(*m_owned), m_failFrom(failFrom)
    {
    }

    int allLength() const override { return m_inner.allLength(); }
    QString tagName(int index) const override
    {
        if (index >= m_failFrom)
            throw RuntimeError(QStringLiteral("The object invoked has disconnected from its clients."));
        return m_inner.tagName(index);
    }
    QString innerHTML(int index) const override { return m_inner.innerHTML(index); }
    QString src(int index) const override { return m_inner.src(index); }
    QString location() const override { return m_inner.location(); }
    QString baseHref() const override { return m_inner.baseHref(); }

private:
    std::shared_ptr<const Document> m_owned;
    const Document& m_inner;
    int m_failFrom;
};

} // namespace zv::test
