#pragma once

namespace zv {

// Runs one step whose failure must not stop its caller: whatever the step
// throws is dropped, as by an error trap that resumes at the next statement.
template <typename Step> void ignoringErrors(Step&& step) noexcept
{
    try {
        step();
    } catch (...) {
    }
}

} // namespace zv
