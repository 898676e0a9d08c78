#include "library/scan/pagescan.h"
#include "library/core/movierow.h"
#include "library/scan/asciitext.h"
#include "library/scan/charrefs.h"
#include "library/scan/movieaddress.h"
#include "library/scan/sourcesearch.h"
#include "zorvane/common/runtimeerror.h"
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zv {

namespace {

// An address attribute as the browser reads it: without the ASCII white space
// around it.
QString trimAsciiWhitespace(const QString& text)
{
    auto isSpace = [](QChar c) {
        return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
    };
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && isSpace(text[first]))
        ++first;
    while (last > first && isSpace(text[last - 1]))
        --last;
    return text.mid(first, last - first);
}

} // namespace

ScanFragment candidateFragment(const Document& doc, int index)
{
    const QString tag = doc.tagName(index);
    if (tag == u"OBJECT") {
        const QString inner = doc.innerHTML(index);
        // The nested embed's own source attribute is what the scanner finds.
        if (containsUpper(inner, u"EMBED "))
            return {inner, true};
        const qsizetype movie = indexOfUpper(inner, u"MOVIE");
        if (movie < 0)
            return {};
        const qsizetype value = indexOfUpper(inner, u"VALUE", movie);
        if (value < 0)
            return {};
        // NAME='Movie' VALUE='a.swf' → NAME='Movie'  src='a.swf'
        return {inner.left(value) + QStringLiteral(" src") + inner.mid(value + 5), true};
    }
    if (tag == u"EMBED") {
        // Quoted, so that an address with blanks in it is taken whole, in a
        // quote it does not hold (unquoted only when it holds both).
        const QString src = trimAsciiWhitespace(doc.src(index));
        const QChar quote = !src.contains(u'"') ? QChar(u'"') : !src.contains(u'\'') ? QChar(u'\'') : QChar();
        if (quote.isNull())
            return {QStringLiteral("src=") + src + u'>', false};
        return {QStringLiteral("src=") + quote + src + quote + u'>', false};
    }
    return {};
}

bool isFlashFragment(const QString& fragment)
{
    return containsUpper(fragment, u".SWF") || containsUpper(fragment, u"SHOCKWAVE")
        || containsUpper(fragment, u"FLASH");
}

namespace {

// The searches of the scan over a document's markup held in one text: every
// place of each word is found once, so an OBJECT nested in a thousand others
// is not searched a thousand times.
class MarkupSearch {
public:
    enum Word { Embed, Movie, Value, Swf, Shockwave, Flash, WordCount };

    explicit MarkupSearch(QStringView whole) : m_whole(whole), m_sources(whole)
    {
        static const std::array<QStringView, WordCount> words{u"EMBED ", u"MOVIE", u"VALUE", u".SWF",
                                                              u"SHOCKWAVE", u"FLASH"};
        for (int w = 0; w < WordCount; ++w) {
            m_length[w] = words[w].size();
            // None of the words can overlap itself, so each search goes on past the last find.
            for (qsizetype at = indexOfUpper(whole, words[w]); at >= 0;
                 at = indexOfUpper(whole, words[w], at + words[w].size()))
                m_at[w].push_back(at);
        }
    }

    QStringView whole() const { return m_whole; }
    SourceSearch& sources() { return m_sources; }

    // The first place of word at or after from that ends by end; -1 when none.
    qsizetype find(Word word, qsizetype from, qsizetype end) const
    {
        const std::vector<qsizetype>& at = m_at[word];
        const auto it = std::lower_bound(at.begin(), at.end(), from);
        if (it == at.end() || *it + m_length[word] > end)
            return -1;
        return *it;
    }

private:
    QStringView m_whole;
    std::array<std::vector<qsizetype>, WordCount> m_at;
    std::array<qsizetype, WordCount> m_length{};
    SourceSearch m_sources;
};

// An OBJECT's fragment in the search's text: [begin, end), with " src" in
// place of the five characters at splice when splice >= 0.
struct ObjectFragment {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype splice = -1;
    qsizetype size() const { return end - begin - (splice >= 0 ? 1 : 0); }
};

// The candidate of an OBJECT whose markup is [begin, end) of the search's text,
// by the same rule as candidateFragment: the markup as is when it holds
// "EMBED ", else with its first VALUE after MOVIE rewritten to " src". Also
// whether it names a Flash movie; the rewrite can neither make nor break one
// of those words, so the markup itself is searched.
std::optional<ObjectFragment> objectFragment(const MarkupSearch& search, qsizetype begin, qsizetype end,
                                           bool& flash)
{
    using W = MarkupSearch;
    flash = search.find(W::Swf, begin, end) >= 0 || search.find(W::Shockwave, begin, end) >= 0
        || search.find(W::Flash, begin, end) >= 0;
    if (search.find(W::Embed, begin, end) >= 0)
        return ObjectFragment{begin, end};
    const qsizetype movie = search.find(W::Movie, begin, end);
    if (movie < 0)
        return std::nullopt;
    const qsizetype value = search.find(W::Value, movie, end);
    if (value < 0)
        return std::nullopt;
    return ObjectFragment{begin, end, value};
}

// What the rows of one walk share: the page's address resolver, made at the
// first row, and the name of the last row's second, so that a million rows
// are not each resolved against the page and named from scratch.
class RowMaker {
public:
    RowMaker(const Document& doc, ScanView& view, const Clock& clock, qint32& mlngFlashCount)
        : m_doc(doc), m_view(view), m_clock(clock), m_count(mlngFlashCount)
    {
    }

    bool add(const std::optional<QString>& extracted, bool escaped)
    {
        if (!extracted)
            return false;
        QString value = *extracted;
        // The browser fetches what the escaped markup stands for.
        if (escaped) {
            value = decodeCharacterReferences(value);
            if (value.isEmpty())
                return false;
        }
        if (!m_resolver)
            m_resolver.emplace(m_doc.location(), m_doc.baseHref());
        const QString address = m_resolver->resolve(value);
        if (address.isEmpty())
            return false;
        ++m_count;
        m_view.addRow(name(m_clock.now(), m_count), address);
        return true;
    }

private:
    // movieFileName, with what comes before the sequence number kept while
    // the clock shows the same second.
    QString name(const QDateTime& when, qint32 sequence)
    {
        if (m_prefix.isNull() || !(when == m_when)) {
            m_when = when;
            const QString probe = movieFileName(when, 1);
            m_prefix = probe.endsWith(u"_1.swf") ? probe.chopped(5) : QString();
        }
        if (m_prefix.isNull())
            return movieFileName(when, sequence);
        return m_prefix + QString::number(sequence) + QStringLiteral(".swf");
    }

    const Document& m_doc;
    ScanView& m_view;
    const Clock& m_clock;
    qint32& m_count;
    std::optional<AddressResolver> m_resolver;
    QDateTime m_when;
    QString m_prefix;
};

} // namespace

bool subGetSrc(const ScanFragment& fragment, const Document& doc, ScanView& view, const Clock& clock,
               qint32& mlngFlashCount)
{
    return RowMaker(doc, view, clock, mlngFlashCount).add(extractSrcValue(fragment.text), fragment.escaped);
}

namespace {

// One element of the walk: an OBJECT read in place when the document holds
// its markup in one text, an EMBED from its src, anything else as
// candidateFragment gives it.
void visitElement(const Document& doc, int i, std::unique_ptr<MarkupSearch>& search, RowMaker& rows)
{
    const QString tag = doc.tagName(i);
    if (tag == u"OBJECT") {
        if (const std::optional<MarkupSlice> slice = doc.innerMarkup(i)) {
            if (!search || search->whole().constData() != slice->whole.constData()
                || search->whole().size() != slice->whole.size())
                search = std::make_unique<MarkupSearch>(slice->whole);
            bool flash = false;
            const std::optional<ObjectFragment> fragment = objectFragment(*search, slice->begin, slice->end, flash);
            if (fragment && fragment->size() > 0 && flash)
                rows.add(search->sources().value(fragment->begin, fragment->end, fragment->splice), true);
            return;
        }
    } else if (tag == u"EMBED") {
        // Its fragment is src="SRC"> in a quote SRC does not hold: the value
        // is SRC itself, and no word of a movie can begin or end in what
        // surrounds it, so SRC alone tells whether it names one.
        const QString src = trimAsciiWhitespace(doc.src(i));
        if (!src.contains(u'"') || !src.contains(u'\'')) {
            if (!src.isEmpty() && isFlashFragment(src))
                rows.add(src, false);
            return;
        }
    }
    const ScanFragment fragment = candidateFragment(doc, i);
    if (!fragment.text.isEmpty() && isFlashFragment(fragment.text))
        rows.add(extractSrcValue(fragment.text), fragment.escaped);
}

// Steps 4 to 10 of the scan over a taken document; afterWalk runs between the
// walk and hiding the bar.
void walkDocument(const Document& doc, ScanView& view, const Clock& clock, qint32& mlngFlashCount,
                  const std::function<void()>& afterWalk)
{
    view.clearRows();
    view.setPanel1(QString());
    view.showProgress();
    const int length = doc.allLength(); // read once
    view.setProgressMax(length - 1);
    std::unique_ptr<MarkupSearch> search;
    RowMaker maker(doc, view, clock, mlngFlashCount);
    for (int i = 0; i < length; ++i) {
        view.setProgress(i);
        visitElement(doc, i, search, maker);
    }
    if (afterWalk)
        afterWalk();
    view.setProgress(0);
    view.hideProgress();
    const int rows = view.rowCount();
    view.setPanel1(rows > 0 ? QStringLiteral("找到%1个Flash文件地址").arg(rows)
                            : QStringLiteral("没有找到Flash文件地址"));
    view.redraw();
}

} // namespace

void scanDocument(const Document& doc, ScanView& view, const Clock& clock, qint32& mlngFlashCount)
{
    mlngFlashCount = 0;
    walkDocument(doc, view, clock, mlngFlashCount, {});
}

void scanBrowserWindow(std::shared_ptr<BrowserWindow>& gobjIEWindow, ScanView& view, const Clock& clock,
                       qint32& mlngFlashCount)
{
    if (!gobjIEWindow)
        return;
    mlngFlashCount = 0;
    const std::shared_ptr<Document> doc = gobjIEWindow->document();
    if (!doc)
        throw RuntimeError(QStringLiteral("Object variable or With block variable not set"));
    walkDocument(*doc, view, clock, mlngFlashCount, [&gobjIEWindow] { gobjIEWindow.reset(); });
}

} // namespace zv
