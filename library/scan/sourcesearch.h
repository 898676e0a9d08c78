#pragma once
#include <QHash>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace zv {

// extractSrcValue for many fragments of one text at once: the inner markup of
// OBJECTs nested in each other, each fragment a range of the same text, some
// with a VALUE rewritten to " src". Read one by one, each fragment would be
// searched from its start, so a page of nested OBJECTs would cost the square
// of its size. Here every search for a source attribute that reaches a place
// already searched from takes the answer found there: the text is read a
// bounded number of times in all.
//
// value(begin, end, splice) is exactly
// extractSrcValue(FragmentText(whole, begin, end, splice)); the five
// characters at splice must read "VALUE" in any case (as an OBJECT's rewrite
// finds them).
class SourceSearch {
public:
    explicit SourceSearch(QStringView whole);

    std::optional<QString> value(qsizetype begin, qsizetype end, qsizetype splice = -1);

    // Characters read so far, in all the calls: what the linear bound is
    // about (the tests hold it to a few times the text's length).
    qint64 charactersRead() const { return m_read; }

private:
    struct Span {
        qsizetype start = 0; // where the value would begin
        qsizetype open = 0;  // the first character after the blanks that follow "="
        qsizetype end = 0;   // where the value ends (its terminator), or past the text
    };

    // Places of "SRC": the attempt that starts at each, and the first
    // successful one on the search from each.
    int occurrenceFrom(qsizetype position) const; // first at or after position
    qsizetype attemptEnd(int k);   // the first non-blank after the "SRC" (its "=" when it succeeds)
    int successFrom(int k);        // the occurrence whose attempt succeeds, or -1
    // What the search from occurrence k meets first on the text with a
    // splice at v: an attempt that succeeds before v (its index), or the
    // splice reached after an attempt's blanks (AtSpliceAfterBlanks) or
    // while searching (AtSpliceSearching).
    int crossing(int k, qsizetype v);

    qsizetype nonBlankFrom(qsizetype position, qsizetype limit);
    qsizetype findChar(char16_t c, qsizetype from, qsizetype limit);
    qsizetype findBlankOrClose(qsizetype from, qsizetype limit);
    // The value that follows "=" at equals, all of it in the text.
    Span spanAfter(qsizetype equals);

    QStringView m_whole;
    qint64 m_read = 0;
    std::vector<qsizetype> m_occurrence;
    std::vector<qsizetype> m_attemptEnd; // -1: not read yet
    std::vector<int> m_success;          // -2: not known yet, -1: none
    QHash<qsizetype, Span> m_spans;      // by the place of "="

    // For the splice last asked about (the splices of nested OBJECTs come in
    // order, so one at a time is enough).
    qsizetype m_splice = -1;
    std::vector<int> m_crossingStamp;
    std::vector<int> m_crossing;
    int m_stamp = 0;
    QHash<qsizetype, Span> m_splicedSpans; // spans that run into the splice, by "=" place
};

} // namespace zv
