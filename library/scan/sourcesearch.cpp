#include "library/scan/sourcesearch.h"
#include "library/scan/asciitext.h"
#include "library/scan/movieaddress.h"
#include <algorithm>

namespace zv {

// How the search of a fragment finds its source attribute (see
// extractSrcValue): it looks for "SRC", skips blanks, and either finds "=" (an
// attempt that succeeds) or goes on one character past what it found instead.
// So the search from any place is fixed by the text alone, and two searches
// that meet at one "SRC" go on alike: each place of "SRC" keeps where its
// search succeeds. A fragment's end only cuts that search short: the value is
// the fragment's exactly when its "=" and the value's end both lie before the
// fragment's end (past its trailing blanks).
//
// A fragment with a splice reads " src" instead of the "VALUE" at v. Before v
// the two texts are the same, "VALUE" holds no S, R or C, and the search over
// the spliced text meets the splice in one of two ways:
// - an attempt's blanks run up to v: the blank of " src" joins them, "s" is
//   not "=", and the search goes on after " src";
// - the search reaches v looking for "SRC": it finds the "src" of the splice
//   and tries it.
// After the splice both texts are the same again, one place apart.

namespace {

constexpr int atSpliceAfterBlanks = -3;
constexpr int atSpliceSearching = -4;
constexpr int unknownSuccess = -2;

inline bool isQuote(char16_t c)
{
    return c == u'\'' || c == u'"';
}

} // namespace

SourceSearch::SourceSearch(QStringView whole) : m_whole(whole)
{
    // "SRC" cannot overlap itself, so each search goes on past the last find.
    for (qsizetype at = indexOfUpper(whole, u"SRC"); at >= 0; at = indexOfUpper(whole, u"SRC", at + 3))
        m_occurrence.push_back(at);
    m_read += whole.size();
    m_attemptEnd.assign(m_occurrence.size(), -1);
    m_success.assign(m_occurrence.size(), unknownSuccess);
}

int SourceSearch::occurrenceFrom(qsizetype position) const
{
    return int(std::lower_bound(m_occurrence.begin(), m_occurrence.end(), position) - m_occurrence.begin());
}

qsizetype SourceSearch::nonBlankFrom(qsizetype position, qsizetype limit)
{
    const qsizetype from = position;
    while (position < limit && m_whole[position] == u' ')
        ++position;
    m_read += position - from + 1;
    return position;
}

qsizetype SourceSearch::findChar(char16_t c, qsizetype from, qsizetype limit)
{
    qsizetype at = from;
    while (at < limit && m_whole[at] != c)
        ++at;
    m_read += at - from + 1;
    return at;
}

qsizetype SourceSearch::findBlankOrClose(qsizetype from, qsizetype limit)
{
    qsizetype at = from;
    while (at < limit && m_whole[at] != u' ' && m_whole[at] != u'>')
        ++at;
    m_read += at - from + 1;
    return at;
}

qsizetype SourceSearch::attemptEnd(int k)
{
    if (m_attemptEnd[size_t(k)] < 0)
        m_attemptEnd[size_t(k)] = nonBlankFrom(m_occurrence[size_t(k)] + 3, m_whole.size());
    return m_attemptEnd[size_t(k)];
}

int SourceSearch::successFrom(int k)
{
    const int count = int(m_occurrence.size());
    std::vector<int> path;
    int found = -1;
    for (int at = k;;) {
        if (at >= count)
            break;
        if (m_success[size_t(at)] != unknownSuccess) {
            found = m_success[size_t(at)];
            break;
        }
        path.push_back(at);
        const qsizetype r = attemptEnd(at);
        if (r < m_whole.size() && m_whole[r] == u'=') {
            found = at;
            break;
        }
        at = occurrenceFrom(r + 1);
    }
    for (int p : path)
        m_success[size_t(p)] = found;
    return found;
}

int SourceSearch::crossing(int k, qsizetype v)
{
    const int count = int(m_occurrence.size());
    std::vector<int> path;
    int found = atSpliceSearching;
    for (int at = k;;) {
        if (at >= count || m_occurrence[size_t(at)] > v)
            break;
        if (m_crossingStamp[size_t(at)] == m_stamp) {
            found = m_crossing[size_t(at)];
            break;
        }
        path.push_back(at);
        const qsizetype r = attemptEnd(at);
        if (r >= v) { // the blanks ran up to the "V" of the splice
            found = atSpliceAfterBlanks;
            break;
        }
        if (m_whole[r] == u'=') {
            found = at;
            break;
        }
        at = occurrenceFrom(r + 1);
    }
    for (int p : path) {
        m_crossingStamp[size_t(p)] = m_stamp;
        m_crossing[size_t(p)] = found;
    }
    return found;
}

SourceSearch::Span SourceSearch::spanAfter(qsizetype equals)
{
    const auto known = m_spans.constFind(equals);
    if (known != m_spans.constEnd())
        return *known;
    const qsizetype size = m_whole.size();
    Span span;
    span.open = nonBlankFrom(equals + 1, size);
    if (span.open >= size) {
        span.start = span.end = size;
    } else if (isQuote(m_whole[span.open].unicode())) {
        span.start = span.open + 1;
        span.end = findChar(m_whole[span.open].unicode(), span.start, size);
    } else {
        span.start = span.open;
        span.end = findBlankOrClose(span.open, size);
    }
    m_spans.insert(equals, span);
    return span;
}

std::optional<QString> SourceSearch::value(qsizetype begin, qsizetype end, qsizetype splice)
{
    const qsizetype size = m_whole.size();
    if (begin < 0 || end > size || begin > end)
        return std::nullopt;
    if (splice >= 0
        && (splice < begin || splice + 5 > end
            || indexOfUpper(m_whole.mid(splice, 5), u"VALUE") != 0))
        return extractSrcValue(FragmentText(m_whole, begin, end, splice)); // not a rewrite this knows

    const FragmentText text(m_whole, begin, end, splice);
    // Positions below are in the fragment's own text, counted from the start
    // of the whole (with a splice: one less after it). limit: past the
    // trailing blanks.
    qsizetype limit = begin + text.size();
    const qsizetype trailingFrom = limit;
    while (limit > begin && text.at(limit - 1 - begin) == u' ')
        --limit;
    m_read += trailingFrom - limit + 1;

    qsizetype equals = -1;
    Span span;
    if (splice < 0) {
        const int found = successFrom(occurrenceFrom(begin));
        if (found < 0)
            return std::nullopt;
        equals = attemptEnd(found);
        if (equals >= limit)
            return std::nullopt;
        span = spanAfter(equals);
    } else {
        const qsizetype v = splice;
        if (v != m_splice) {
            m_splice = v;
            ++m_stamp;
            if (m_crossing.empty()) {
                m_crossing.assign(m_occurrence.size(), 0);
                m_crossingStamp.assign(m_occurrence.size(), 0);
            }
            m_splicedSpans.clear();
        }
        // After the splice, a place p of the whole is p - 1 in the fragment.
        auto afterSplice = [](Span s) { return Span{s.start - 1, s.open - 1, s.end - 1}; };
        const int met = crossing(occurrenceFrom(begin), v);
        if (met >= 0) {
            equals = attemptEnd(met);
        } else {
            qsizetype equalsInWhole = -1;
            int next = -1;
            if (met == atSpliceAfterBlanks) {
                next = occurrenceFrom(v + 5);
            } else {
                // The splice's own "src", then blanks.
                const qsizetype r = nonBlankFrom(v + 5, size);
                if (r >= size)
                    return std::nullopt;
                if (m_whole[r] == u'=')
                    equalsInWhole = r;
                else
                    next = occurrenceFrom(r + 1);
            }
            if (equalsInWhole < 0) {
                const int found = successFrom(next);
                if (found < 0)
                    return std::nullopt;
                equalsInWhole = attemptEnd(found);
            }
            equals = equalsInWhole - 1;
        }
        if (equals >= limit)
            return std::nullopt;
        if (equals >= v) {
            span = afterSplice(spanAfter(equals + 1));
        } else if (const auto known = m_splicedSpans.constFind(equals); known != m_splicedSpans.constEnd()) {
            span = *known;
        } else {
            // The value starts before the splice and may run into it.
            span.open = nonBlankFrom(equals + 1, v);
            if (span.open == v) {
                // Blanks up to the splice, whose blank joins them: an
                // unquoted value that starts with its "src".
                span.open = span.start = v + 1;
                span.end = findBlankOrClose(v + 5, size) - 1;
            } else if (isQuote(m_whole[span.open].unicode())) {
                const char16_t quote = m_whole[span.open].unicode();
                span.start = span.open + 1;
                span.end = findChar(quote, span.start, v);
                if (span.end == v) // " src" holds no quote
                    span.end = findChar(quote, v + 5, size) - 1;
            } else {
                span.start = span.open;
                span.end = findBlankOrClose(span.open, v); // the blank of " src" at the latest
            }
            m_splicedSpans.insert(equals, span);
        }
    }
    if (span.open >= limit || span.end >= limit || span.end == span.start)
        return std::nullopt;
    return text.mid(span.start - begin, span.end - span.start);
}

} // namespace zv
