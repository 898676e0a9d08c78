#pragma once
#include "zorvane/platform/transfer.h"

namespace zv {

// A transfer that sends one page's Referer and cookies with every fetch made
// through it, for code that fetches without a context of its own.
class ContextTransfer final : public Transfer {
public:
    ContextTransfer(Transfer& inner, FetchContext context) : m_inner(inner), m_context(std::move(context)) {}

    using Transfer::fetch;
    FetchResult fetch(const QString& url, QIODevice& sink, const FetchContext& context) override
    {
        const bool given = !context.referer.isEmpty() || !context.cookies.isEmpty();
        return m_inner.fetch(url, sink, given ? context : m_context);
    }
    bool stillExecuting() const override { return m_inner.stillExecuting(); }
    void cancel() override { m_inner.cancel(); }

private:
    Transfer& m_inner;
    FetchContext m_context;
};

} // namespace zv
