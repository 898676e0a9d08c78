#include "library/scan/movieaddress.h"
#include "library/scan/asciitext.h"
#include "zorvane/common/text.h"

namespace zv {

namespace {

constexpr char16_t spliced[] = u" src";
constexpr qsizetype splicedLength = 4;
constexpr qsizetype replacedLength = 5; // "VALUE"

inline char16_t upperAscii(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c;
}

} // namespace

FragmentText::FragmentText(QStringView whole, qsizetype begin, qsizetype end, qsizetype splice)
    : m_whole(whole), m_begin(begin), m_splice(splice < 0 ? -1 : splice - begin)
{
    m_size = end - begin;
    if (m_splice >= 0)
        m_size += splicedLength - replacedLength;
}

char16_t FragmentText::at(qsizetype i) const
{
    if (m_splice < 0 || i < m_splice)
        return m_whole[m_begin + i].unicode();
    if (i < m_splice + splicedLength)
        return spliced[i - m_splice];
    return m_whole[m_begin + i - splicedLength + replacedLength].unicode();
}

QString FragmentText::mid(qsizetype from, qsizetype length) const
{
    if (m_splice < 0 || from + length <= m_splice)
        return m_whole.mid(m_begin + from, length).toString();
    QString out;
    out.reserve(length);
    for (qsizetype i = from; i < from + length; ++i)
        out += QChar(at(i));
    return out;
}

std::optional<QString> extractSrcValue(const QString& fragment)
{
    return extractSrcValue(FragmentText(fragment, 0, fragment.size()));
}

std::optional<QString> extractSrcValue(const FragmentText& t)
{
    // Trimmed: the blanks at both ends do not count.
    qsizetype first = 0;
    qsizetype n = t.size();
    while (first < n && t.at(first) == u' ')
        ++first;
    while (n > first && t.at(n - 1) == u' ')
        --n;

    // Find a source attribute: "SRC", blanks, "=".
    qsizetype i = first;
    for (;;) {
        while (i + 3 <= n && !(upperAscii(t.at(i)) == u'S' && upperAscii(t.at(i + 1)) == u'R'
                               && upperAscii(t.at(i + 2)) == u'C'))
            ++i;
        if (i + 3 > n)
            return std::nullopt;
        i += 3;
        while (i < n && t.at(i) == u' ')
            ++i;
        if (i >= n)
            return std::nullopt;
        if (t.at(i) == u'=')
            break;
        ++i; // not an attribute: search on past this character
    }

    // Blanks after "=".
    ++i;
    while (i < n && t.at(i) == u' ')
        ++i;
    if (i >= n)
        return std::nullopt;

    const char16_t c = t.at(i);
    const bool quoted = c == u'\'' || c == u'"';
    if (quoted)
        ++i;
    const qsizetype j = i;
    if (quoted) {
        while (i < n && t.at(i) != c)
            ++i;
    } else {
        while (i < n && t.at(i) != u' ' && t.at(i) != u'>')
            ++i;
    }
    if (i >= n)
        return std::nullopt; // not terminated inside the fragment
    if (i == j)
        return std::nullopt;
    return t.mid(j, i - j);
}

namespace {

inline bool isAsciiAlpha(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

inline bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Length of the scheme of an address ("https" of "https://x"), or 0 when it
// has none: a letter, then letters, digits, "+", "-" or ".", then ":".
qsizetype schemeLength(QStringView address)
{
    if (address.isEmpty() || !isAsciiAlpha(address[0]))
        return 0;
    for (qsizetype k = 1; k < address.size(); ++k) {
        const QChar c = address[k];
        if (c == u':')
            return k;
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return 0;
    }
    return 0;
}

// End of the authority of a hierarchical address "scheme://authority/path",
// or -1 when the address is not of that form.
qsizetype authorityEnd(QStringView page)
{
    const qsizetype scheme = schemeLength(page);
    if (scheme == 0 || !page.mid(scheme).startsWith(u"://"))
        return -1;
    const qsizetype start = scheme + 3;
    const qsizetype slash = page.indexOf(u'/', start);
    return slash < 0 ? page.size() : slash;
}

QString withoutQueryAndFragment(const QString& page)
{
    qsizetype cut = page.size();
    for (qsizetype k = 0; k < page.size(); ++k) {
        if (page[k] == u'?' || page[k] == u'#') {
            cut = k;
            break;
        }
    }
    return page.left(cut);
}

// The page's directory: the page without everything from its last "/". A page
// with no path ("http://host") is its own directory, so the "/" of "//" is
// never taken for a path separator.
QString directoryOf(const QString& page)
{
    const qsizetype authEnd = authorityEnd(page);
    if (authEnd == page.size())
        return page;
    const qsizetype last = page.lastIndexOf(u'/');
    return last < 0 ? page : page.left(last);
}

// The site root a "/x" address goes after, or std::nullopt when there is none.
std::optional<QString> siteRootOf(const QString& page)
{
    const qsizetype authEnd = authorityEnd(page);
    if (authEnd >= 0) {
        QString root = page.left(authEnd);
        // A local file page keeps its drive: file:///C:/x/y.htm → file:///C:
        const QStringView path = QStringView(page).mid(authEnd);
        if (root.startsWith(u"file:", Qt::CaseInsensitive) && path.size() >= 3 && path[0] == u'/'
            && isAsciiAlpha(path[1]) && (path[2] == u':' || path[2] == u'|')
            && (path.size() == 3 || path[3] == u'/'))
            root += path.left(3);
        return root;
    }
    // An address without "scheme://": walk back over single slashes; the
    // leftmost one before a double slash (or the start) is the cut.
    qsizetype cut = -1;
    for (qsizetype k = page.size() - 1; k >= 0; --k) {
        if (page[k] != u'/')
            continue;
        if (k > 0 && page[k - 1] == u'/')
            break;
        cut = k;
    }
    if (cut < 0)
        return std::nullopt;
    return page.left(cut);
}

QString resolveAgainst(const QString& src, const QString& page)
{
    if (schemeLength(src) > 0)
        return src;
    if (!src.startsWith(u'/'))
        return directoryOf(page) + u'/' + src;
    if (src.size() == 1)
        return QString();
    if (src[1] == u'/') {
        const qsizetype scheme = schemeLength(page);
        return scheme > 0 ? page.left(scheme + 1) + src : src;
    }
    const std::optional<QString> root = siteRootOf(page);
    return root ? *root + src : QString();
}

bool hasScheme(const QString& address, QLatin1StringView scheme)
{
    const qsizetype length = schemeLength(address);
    return length == scheme.size() && QStringView(address).left(length).compare(scheme, Qt::CaseInsensitive) == 0;
}

bool isWebAddress(const QString& address)
{
    return hasScheme(address, QLatin1StringView("http")) || hasScheme(address, QLatin1StringView("https"));
}

// The base address a <base href> declares, resolved against the page. A bare
// "/" names the site root here: the rule that drops a bare "/" is for movies.
// A page from the web keeps its base on the web: a base of another scheme
// (file:, data:, ...) would let the page name local files.
std::optional<QString> declaredBase(const QString& baseHref, const QString& page)
{
    QString declared;
    if (baseHref == u"/") {
        const std::optional<QString> root = siteRootOf(page);
        if (!root)
            return std::nullopt;
        declared = *root + u'/';
    } else {
        declared = withoutQueryAndFragment(resolveAgainst(baseHref, page));
    }
    if (declared.isEmpty())
        return std::nullopt;
    if (isWebAddress(page) && !isWebAddress(declared))
        return std::nullopt;
    return declared;
}

// The address relative values resolve against.
QString baseAddress(const QString& page, const QString& baseHref)
{
    QString base = withoutQueryAndFragment(page);
    if (!baseHref.isEmpty()) {
        if (const std::optional<QString> declared = declaredBase(baseHref, base))
            base = *declared;
    }
    return base;
}

} // namespace

QString funSrcPath(const QString& src, const QString& page, const QString& baseHref)
{
    return resolveAgainst(src, baseAddress(page, baseHref));
}

AddressResolver::AddressResolver(const QString& page, const QString& baseHref)
{
    const QString base = baseAddress(page, baseHref);
    m_directory = directoryOf(base) + u'/';
    if (const qsizetype scheme = schemeLength(base); scheme > 0)
        m_schemePrefix = base.left(scheme + 1);
    m_siteRoot = siteRootOf(base);
}

namespace {

// head + tail in a string of just that size: a page's million rows keep
// their addresses, and QString's + leaves room to grow in each.
QString joined(const QString& head, const QString& tail)
{
    QString out;
    out.reserve(head.size() + tail.size());
    out.append(head).append(tail);
    return out;
}

} // namespace

// resolveAgainst with the base's parts at hand.
QString AddressResolver::resolve(const QString& src) const
{
    if (schemeLength(src) > 0)
        return src;
    if (!src.startsWith(u'/'))
        return joined(m_directory, src);
    if (src.size() == 1)
        return QString();
    if (src[1] == u'/')
        return m_schemePrefix.isEmpty() ? src : joined(m_schemePrefix, src);
    return m_siteRoot ? joined(*m_siteRoot, src) : QString();
}

} // namespace zv
