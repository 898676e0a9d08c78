/*
 * Rewrites HTML markup so that no element opens deeper than a given depth, without building a
 * tree. Limiter walks the bytes once with a small tokenizer and keeps a stack of open elements and
 * a count of the kept ones. When a start tag would pass the limit, it is marked dropped: leaveOut
 * copies everything before that tag and skips the tag, and the matching end tag is skipped the
 * same way. Output is built only once something is dropped; otherwise run reports false and
 * limitNesting hands back the input.
 */
#include "platform/htmldocument/nestinglimit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zv {

namespace {

bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpace(char c)
{
    // The HTML blank characters. Every other byte, including non-ASCII, counts as part of a tag
    // name.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char lower(char c)
{
    // ASCII-only lower-casing, so the bytes of UTF-8 sequences pass through untouched.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Elements that never add a level here: the void ones, and those whose start
// tag closes an open one of the same kind or that stand only in a fixed
// place (P, LI, table parts, headings, ...), so that counting them would
// overstate the depth of an ordinary page that leaves them open. Sorted.
constexpr std::array<std::string_view, 51> levelless{
    "a", "area", "base", "basefont", "bgsound", "body", "br", "button", "caption", "col", "colgroup", "dd",
    "dt", "embed", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "html",
    "image", "img", "input", "keygen", "li", "link", "meta", "nobr", "optgroup", "option", "p", "param",
    "rb", "rp", "rt", "rtc", "source", "tbody", "td", "tfoot", "th", "thead", "tr", "track", "wbr"};

static_assert(std::is_sorted(levelless.begin(), levelless.end()));

bool isLevelless(std::string_view name)
{
    return std::binary_search(levelless.begin(), levelless.end(), name);
}

// Elements whose content is text up to their end tag.
bool isRawText(std::string_view name)
{
    // run skips the content of these up to the matching end tag, and startTag never pushes them,
    // so markup-like text inside a SCRIPT does not count as nesting.
    return name == "script" || name == "style" || name == "xmp" || name == "iframe" || name == "noembed"
        || name == "noframes" || name == "textarea" || name == "title";
}

bool alwaysKept(std::string_view name)
{
    return name == "object" || name == "embed" || name == "param" || name == "applet";
}

class Limiter {
public:
    // m_s and m_n point into html, which must stay alive and unchanged until run returns.
    Limiter(const QByteArray& html, int maxDepth) : m_s(html.constData()), m_n(html.size()), m_max(maxDepth) {}

    // False when nothing had to be left out.
    bool run(QByteArray& out)
    {
        qsizetype i = 0;
        while (i < m_n) {
            const char* lt = static_cast<const char*>(std::memchr(m_s + i, '<', size_t(m_n - i)));
            if (!lt)
                break;
            i = lt - m_s;
            // Comments are skipped whole so that tags inside them are not counted. An unclosed
            // comment ends the scan, and the rest is copied as it is.
            if (startsWith(i, "<!--")) {
                const qsizetype end = find(i + 4, "-->");
                if (end < 0)
                    break;
                i = end + 3;
            } else if (i + 1 < m_n && (m_s[i + 1] == '!' || m_s[i + 1] == '?')) {
                const qsizetype end = find(i + 2, ">");
                if (end < 0)
                    break;
                i = end + 1;
            } else if (i + 2 < m_n && m_s[i + 1] == '/' && isAsciiAlpha(m_s[i + 2])) {
                qsizetype end = 0;
                const std::string name = readName(i + 2, end);
                end = tagEnd(end);
                if (end < 0)
                    break;
                endTag(name, i, end + 1);
                i = end + 1;
            } else if (i + 1 < m_n && isAsciiAlpha(m_s[i + 1])) {
                qsizetype end = 0;
                const std::string name = readName(i + 1, end);
                end = tagEnd(end);
                if (end < 0)
                    break;
                // The parser reads everything after PLAINTEXT as text, so the scan stops.
                if (name == "plaintext")
                    break; // the rest is text
                // end is the index of the >, so in "<br/>" the '/' is the byte just before it.
                const bool selfClosing = m_s[end - 1] == '/';
                startTag(name, selfClosing, i, end + 1);
                i = end + 1;
                // The raw-text content is skipped to its end tag. i is left on "</", so the next
                // turn reads that end tag, which endTag ignores because raw-text names are never
                // given an id.
                if (isRawText(name)) {
                    const qsizetype close = findEndTag(i, name);
                    if (close < 0)
                        break;
                    i = close;
                }
            } else {
                ++i;
            }
        }
        // Nothing was dropped, so m_out is empty and the caller keeps the input.
        if (!m_changed)
            return false;
        m_out.append(m_s + m_copied, m_n - m_copied);
        out = std::move(m_out);
        return true;
    }

private:
    // name is an id from nameId. dropped marks a start tag that was left out: its end tag is then
    // left out too, and it does not count toward m_keptDepth.
    struct Open {
        int name;
        bool dropped;
    };

    bool startsWith(qsizetype at, const char* text) const
    {
        const auto length = qsizetype(std::strlen(text));
        return at + length <= m_n && std::memcmp(m_s + at, text, size_t(length)) == 0;
    }

    qsizetype find(qsizetype from, const char* text) const
    {
        const QByteArrayView haystack(m_s + from, m_n - from);
        const qsizetype at = haystack.indexOf(QByteArrayView(text));
        return at < 0 ? -1 : from + at;
    }

    // "</name" (any case) followed by a blank, "/" or ">", at or after from.
    qsizetype findEndTag(qsizetype from, std::string_view name) const
    {
        // Compares case-insensitively against a lower-case name, and the byte after the name must
        // be a blank, '/', '>' or the end of input. So "</SCRIPT >" ends script, while
        // "</scripts>" does not.
        for (qsizetype at = find(from, "</"); at >= 0; at = find(at + 2, "</")) {
            qsizetype k = 0;
            while (k < qsizetype(name.size()) && at + 2 + k < m_n && lower(m_s[at + 2 + k]) == name[size_t(k)])
                ++k;
            const qsizetype after = at + 2 + k;
            if (k == qsizetype(name.size()) && (after >= m_n || isSpace(m_s[after]) || m_s[after] == '/' || m_s[after] == '>'))
                return at;
        }
        return -1;
    }

    std::string readName(qsizetype from, qsizetype& end) const
    {
        std::string name;
        end = from;
        while (end < m_n && !isSpace(m_s[end]) && m_s[end] != '/' && m_s[end] != '>') {
            name.push_back(lower(m_s[end]));
            ++end;
        }
        return name;
    }

    // The ">" that ends a tag, past quoted attribute values; -1 when none.
    qsizetype tagEnd(qsizetype from) const
    {
        // Outside a quoted value, a > ends the tag, even inside an unquoted value, as the
        // tokenizer does. Only a quote after '=' and any blanks starts a value to skip.
        qsizetype k = from;
        while (k < m_n) {
            const char c = m_s[k];
            if (c == '>')
                return k;
            ++k;
            if (c != '=')
                continue;
            while (k < m_n && isSpace(m_s[k]))
                ++k;
            if (k < m_n && (m_s[k] == '"' || m_s[k] == '\'')) {
                const char* close = static_cast<const char*>(std::memchr(m_s + k + 1, m_s[k], size_t(m_n - k - 1)));
                // An unclosed quote means the tag never ends, and run stops there.
                if (!close)
                    return -1;
                k = close - m_s + 1;
            }
        }
        return -1;
    }

    // Ids are dense (0, 1, 2, ...), so m_openCount is indexed by id and grows by one entry for
    // each new name.
    int nameId(const std::string& name)
    {
        const auto it = m_ids.find(name);
        if (it != m_ids.end())
            return it->second;
        const int id = int(m_ids.size());
        m_ids.emplace(name, id);
        m_openCount.push_back(0);
        return id;
    }

    // Copies the kept bytes since the last cut, then moves past [begin, end). m_copied only grows,
    // because tags are found in order.
    void leaveOut(qsizetype begin, qsizetype end)
    {
        if (!m_changed) {
            m_out.reserve(m_n);
            m_changed = true;
        }
        m_out.append(m_s + m_copied, begin - m_copied);
        m_copied = end;
    }

    void startTag(const std::string& name, bool selfClosing, qsizetype begin, qsizetype end)
    {
        // Only elements that open a level are tracked. Self-closing, raw-text and levelless tags
        // stay in the output unchanged.
        if (selfClosing || isRawText(name) || isLevelless(name))
            return;
        const int id = nameId(name);
        // Example with maxDepth 2: in "<div><div><div>x</div></div></div>" the third DIV finds
        // m_keptDepth at 2 and is dropped. The first </div> matches it and is dropped too, which
        // gives "<div><div>x</div></div>".
        const bool drop = m_keptDepth >= m_max && !alwaysKept(name);
        if (drop)
            leaveOut(begin, end);
        else
            ++m_keptDepth;
        // Dropped elements are still pushed, so that their end tag matches the right element.
        m_open.push_back({id, drop});
        ++m_openCount[size_t(id)];
    }

    void endTag(const std::string& name, qsizetype begin, qsizetype end)
    {
        const auto it = m_ids.find(name);
        // The per-name count tells in constant time whether any such element is open; without it,
        // the loop below would run past the bottom of the stack.
        if (it == m_ids.end() || m_openCount[size_t(it->second)] == 0)
            return; // not open: the parser ignores it
        const int id = it->second;
        // Close up to the innermost open element of that name.
        for (;;) {
            const Open top = m_open.back();
            m_open.pop_back();
            --m_openCount[size_t(top.name)];
            // Elements popped on the way are closed implicitly by this end tag, and each kept one
            // gives back its level.
            if (!top.dropped)
                --m_keptDepth;
            if (top.name == id) {
                if (top.dropped)
                    leaveOut(begin, end);
                return;
            }
        }
    }

    const char* m_s;
    qsizetype m_n;
    int m_max;
    bool m_changed = false;
    QByteArray m_out;
    qsizetype m_copied = 0;
    int m_keptDepth = 0;
    std::vector<Open> m_open;
    std::unordered_map<std::string, int> m_ids;
    std::vector<int> m_openCount; // per name id
};

} // namespace

QByteArray limitNesting(const QByteArray& html, int maxDepth)
{
    Limiter limiter(html, maxDepth);
    QByteArray out;
    if (!limiter.run(out))
        return html;
    return out;
}

} // namespace zv
