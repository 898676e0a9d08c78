/*
 * Reads and writes a registry export text as a Document: parse() decodes the bytes, checks the
 * header and fills keys and values, and serialize() writes them back as UTF-8 with CRLF line ends.
 * Keys sit in one vector, with parallel parent and child index lists and a hash from a parent
 * index and folded name to a key, which find() walks one component at a time. ensureNormalized()
 * adds each key after its parent and removeKey() keeps the order, so parents precede their
 * children. Sections under other roots are kept as raw lines and written back after ours.
 */
#include "regfile.h"
#include "zorvane/common/text.h"

namespace zv::reg {

namespace {

// Every written section starts with this root; on reading, it or the short form HKCU, in any case,
// marks a section as ours.
const QString rootName = QStringLiteral("HKEY_CURRENT_USER");
const QString header = QStringLiteral("Windows Registry Editor Version 5.00");

// Puts a backslash before each backslash and double quote, the only two escapes readQuoted()
// undoes; e.g. C:\dir becomes C:\\dir.
QString escape(const QString& s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Reads a quoted string starting at pos (on the opening quote). On success
// pos is just past the closing quote.
std::optional<QString> readQuoted(QStringView line, qsizetype& pos)
{
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == QLatin1Char('\\') && i + 1 < line.size()
            && (line[i + 1] == QLatin1Char('\\') || line[i + 1] == QLatin1Char('"'))) {
            out += line[++i];
        } else if (c == QLatin1Char('"')) {
            pos = i + 1;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt; // no closing quote: the line was cut off
}

// "hex(1):" data, a string in UTF-16LE with its terminating zero; used for
// strings holding line breaks, which cannot stand between quotes.
QString toHexString(const QString& s)
{
    QStringList bytes;
    // Each UTF-16 unit gives two bytes, low byte first, each as two lowercase hex digits; e.g.
    // "A\n" becomes hex(1):41,00,0a,00,00,00 with the terminating zero.
    auto add = [&bytes](char16_t u) {
        bytes << QStringLiteral("%1").arg(u & 0xFF, 2, 16, QLatin1Char('0'))
              << QStringLiteral("%1").arg(u >> 8, 2, 16, QLatin1Char('0'));
    };
    for (QChar c : s)
        add(c.unicode());
    add(0);
    return QStringLiteral("hex(1):") + bytes.join(QLatin1Char(','));
}

std::optional<QString> fromHexString(const QString& hexList)
{
    QByteArray bytes;
    // Empty parts are skipped, so a trailing or doubled comma is accepted, and blanks around each
    // byte are trimmed.
    const QStringList parts = hexList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const uint b = part.trimmed().toUInt(&ok, 16);
        if (!ok || b > 0xFF)
            return std::nullopt;
        bytes.append(static_cast<char>(b));
    }
    // UTF-16 needs whole byte pairs; an odd count cannot be decoded.
    if (bytes.size() % 2)
        return std::nullopt;
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // Little-endian pairs: 41,00 gives U+0041; the first zero unit ends the string and
        // anything after it is dropped.
        const char16_t u = static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8));
        if (u == 0)
            break;
        s += QChar(u);
    }
    return s;
}

QString decodeText(const QByteArray& bytes, bool& damaged)
{
    // A UTF-16LE byte order mark selects UTF-16LE; an odd trailing byte is dropped by the halving
    // below and marks the text damaged.
    if (bytes.startsWith("\xFF\xFE")) {
        const QByteArray body = bytes.mid(2);
        if (body.size() % 2)
            damaged = true;
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    }
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // Otherwise UTF-8, with or without its byte order mark; invalid UTF-8 decodes to U+FFFD, so
    // that character means damage unless the bytes themselves hold an encoded U+FFFD.
    QString text = QString::fromUtf8(body);
    if (text.contains(QChar(0xFFFD)) && !body.contains("\xEF\xBF\xBD"))
        damaged = true;
    return text;
}

} // namespace

std::optional<QString> normalizePath(const QString& path)
{
    qsizetype begin = 0;
    qsizetype end = path.size();
    while (begin < end && path[begin] == QLatin1Char('\\'))
        ++begin;
    while (end > begin && path[end - 1] == QLatin1Char('\\'))
        --end;
    for (qsizetype i = begin; i < end; ++i) {
        const QChar c = path[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return std::nullopt;
        // Looking back one character stays in range: the first character after stripping is never
        // a backslash, so i - 1 is at least begin here.
        if (c == QLatin1Char('\\') && path[i - 1] == QLatin1Char('\\'))
            return std::nullopt; // an empty component
    }
    return path.mid(begin, end - begin);
}

// serialize() writes a value name only between quotes on its value line, which has no room for a
// line break.
bool isValidValueName(const QString& name)
{
    return !hasLineBreakOrNul(name);
}

namespace {

// The lines of a hive text, each without its line end.
class LineReader {
public:
    explicit LineReader(QStringView all) : m_all(all) {}

    // The next line; false after the last one.
    bool next(QStringView& line)
    {
        // The cursor passes the size only after the last line, so text ending in a line break
        // yields a final empty line, and empty text yields one empty line.
        if (m_cursor > m_all.size())
            return false;
        qsizetype nl = m_all.indexOf(QLatin1Char('\n'), m_cursor);
        if (nl < 0)
            nl = m_all.size();
        line = m_all.mid(m_cursor, nl - m_cursor);
        // Lines ending in CRLF lose the CR as well, so both line-end styles read alike.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        m_cursor = nl + 1;
        return true;
    }

private:
    QStringView m_all;
    qsizetype m_cursor = 0;
};

// A section line, "[HKEY_CURRENT_USER\path]" or "[-...]" for a removal.
struct SectionHeader {
    bool removal = false;
    bool ours = false;   // of HKEY_CURRENT_USER (or HKCU)
    QString keyPath;     // below the root; empty for the root itself
};

// std::nullopt when the line does not close its bracket.
std::optional<SectionHeader> readSectionHeader(QStringView line)
{
    // The caller has checked the opening bracket. E.g. [-HKEY_CURRENT_USER\Software\Zv] gives a
    // removal of ours with key path Software\Zv, and [HKCU] gives the root with an empty path.
    if (!line.endsWith(QLatin1Char(']')))
        return std::nullopt;
    const QStringView name = line.mid(1, line.size() - 2);
    SectionHeader section;
    section.removal = name.startsWith(QLatin1Char('-'));
    const QStringView keyName = section.removal ? name.mid(1) : name;
    const qsizetype slash = keyName.indexOf(QLatin1Char('\\'));
    const QStringView root = slash < 0 ? keyName : keyName.left(slash);
    section.ours = root.compare(rootName, Qt::CaseInsensitive) == 0
        || root.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) == 0;
    if (slash >= 0)
        section.keyPath = keyName.mid(slash + 1).toString();
    return section;
}

// A value line, @=DATA or "name"=DATA, blanks allowed around the "=".
struct ValueLine {
    QString name; // empty for the default value (@)
    // A view into the line, valid only while the text it was read from lives.
    QStringView data;
};

// std::nullopt when the line is neither form.
std::optional<ValueLine> readValueLine(QStringView line)
{
    ValueLine value;
    qsizetype pos = 0;
    // Only spaces, not tabs, may stand around the "=" below; a name that is not quoted fails the
    // line.
    if (line.startsWith(QLatin1Char('@'))) {
        pos = 1;
    } else {
        auto quoted = readQuoted(line, pos);
        if (!quoted)
            return std::nullopt;
        value.name = *quoted;
    }
    while (pos < line.size() && line[pos] == QLatin1Char(' '))
        ++pos;
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return std::nullopt;
    ++pos;
    while (pos < line.size() && line[pos] == QLatin1Char(' '))
        ++pos;
    // The rest of the line, unchecked here; storeValue() tells a string from a typed value.
    value.data = line.mid(pos);
    return value;
}

// The data of a typed value (dword:, hex:, hex(n):) whole: a hex list may go
// on over the following lines, each but the last ending in "\". std::nullopt
// when the text ends before the list does.
std::optional<QString> readTypedData(QStringView first, LineReader& lines)
{
    QString data = first.toString();
    while (data.endsWith(QLatin1Char('\\'))) {
        data.chop(1);
        QStringView more;
        if (!lines.next(more))
            return std::nullopt;
        data += more.trimmed();
    }
    return data;
}

// Stores the value a line gives key (a typed value's data as written, a
// string decoded); false when the data cannot be understood.
bool storeValue(Key& key, const QString& name, QStringView dataView, LineReader& lines)
{
    // A quoted string must end the line; anything but blanks after its closing quote fails it.
    if (dataView.startsWith(QLatin1Char('"'))) {
        qsizetype p = 0;
        auto value = readQuoted(dataView, p);
        if (!value || !dataView.mid(p).trimmed().isEmpty())
            return false;
        Document::setString(key, name, *value);
        return true;
    }
    const std::optional<QString> data = readTypedData(dataView, lines);
    // No colon, a leading colon, or a hex list cut off by the end of the text all leave colon at
    // or below zero.
    const qsizetype colon = data ? data->indexOf(QLatin1Char(':')) : -1;
    if (colon <= 0)
        return false;
    // The type is matched in lower case, but the text kept below keeps the case it was written in.
    const QString type = data->left(colon).toLower();
    // hex(1) holds a string, so it is decoded and stored like a quoted one; serialize() writes it
    // back quoted unless it holds a line break.
    if (type == QLatin1String("hex(1)")) {
        auto s = fromHexString(data->mid(colon + 1));
        if (!s)
            return false;
        Document::setString(key, name, *s);
        return true;
    }
    // dword, hex and every hex(n) other than hex(1) are kept as their whole text, type included,
    // without reading the digits, and serialize() writes that text back unchanged.
    if (type != QLatin1String("dword") && type != QLatin1String("hex") && !type.startsWith(QLatin1String("hex(")))
        return false;
    // A value of the same name, matched without regard to case, is replaced in place and keeps its
    // first-written name; otherwise the value is appended.
    Value* existing = const_cast<Value*>(Document::findValue(key, name));
    Value v{existing ? existing->name : name, QString(), false, *data};
    if (existing)
        *existing = v;
    else
        key.values.append(v);
    return true;
}

} // namespace

// Damage is reported through damagedOut, never by failing: reading goes on past a damaged line and
// keeps what it could read, except that a missing header leaves the document empty.
Document Document::parse(const QByteArray& bytes, bool* damagedOut)
{
    Document doc;
    bool damaged = false;
    const QString text = decodeText(bytes, damaged);
    LineReader lines(text);
    bool seenHeader = false;
    Key* current = nullptr;
    // Points into doc.m_foreign and is cleared at every section line before m_foreign grows again,
    // so it never outlives the section it points at.
    QStringList* foreign = nullptr; // the lines of a section of another root
    bool inSection = false; // a section was opened (possibly damaged or foreign)
    QStringView raw;
    while (lines.next(raw)) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Comments are dropped, even before the header, except in a foreign section, where they
        // are kept to be written back.
        if (line.startsWith(QLatin1Char(';'))) {
            if (foreign)
                foreign->append(raw.toString());
            continue;
        }
        if (!seenHeader) {
            // REGEDIT4 is accepted on reading, though serialize() always writes the 5.00 header.
            if (line == header || line == QLatin1String("REGEDIT4")) {
                seenHeader = true;
                continue;
            }
            damaged = true; // no header: nothing in the file can be trusted
            break;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // A new section ends the one before, ours or foreign, before its own header is
            // checked.
            current = nullptr;
            foreign = nullptr;
            inSection = true;
            const std::optional<SectionHeader> section = readSectionHeader(line);
            if (!section) {
                damaged = true;
            } else if (!section->ours) {
                // Another root is not ours, but it is not ours to drop either.
                doc.m_foreign.push_back(QStringList{raw.toString()});
                foreign = &doc.m_foreign.back();
            } else if (!section->removal) { // a removal in an import file: nothing to hold
                // current points into the key vector and stays valid only because keys are added
                // here alone, at the section line that resets it.
                current = doc.ensureKey(section->keyPath);
                if (!current)
                    damaged = true;
            }
            continue;
        }
        // Lines of a foreign section are kept raw, leading blanks included; its empty lines were
        // dropped above.
        if (foreign) {
            foreign->append(raw.toString());
            continue;
        }
        // Value lines of a damaged or removal section are skipped quietly; only lines before any
        // section count as damage.
        if (!current) {
            if (!inSection)
                damaged = true;
            continue;
        }
        // Data storeValue() cannot read marks damage, and reading goes on with the next line.
        const std::optional<ValueLine> value = readValueLine(line);
        if (!value)
            damaged = true;
        else if (value->data != QLatin1String("-") // a removal in an import file
                 && !storeValue(*current, value->name, value->data, lines))
            damaged = true;
    }
    if (damagedOut)
        *damagedOut = damaged;
    return doc;
}

QByteArray Document::serialize() const
{
    // The header is followed by a blank line, and so is each section below.
    QByteArray out = header.toUtf8() + "\r\n\r\n";
    out.reserve(static_cast<qsizetype>(m_keys.size()) * 96);
    const QByteArray root = rootName.toUtf8();
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const Key& key = m_keys[i];
        // A parent precedes its children in m_keys, so a key whose next entry is its child is
        // written just before that child; with no values it is left out, since reading the child's
        // section makes it again. E.g. keys A and A\B with A empty write only
        // [HKEY_CURRENT_USER\A\B].
        if (key.values.isEmpty() && i + 1 < m_keys.size() && m_parents[i + 1] == i)
            continue; // implied by its child, written next
        out += '[';
        out += root;
        // The root key is written as [HKEY_CURRENT_USER]; top-level keys have no parent index, so
        // it is never left out as implied by one.
        if (i != m_root) {
            out += '\\';
            out += pathOf(key).toUtf8();
        }
        out += "]\r\n";
        for (const Value& v : key.values) {
            if (v.name.isEmpty())
                out += '@';
            else
                out += '"' + escape(v.name).toUtf8() + '"';
            out += '=';
            // Typed values go back as their stored text; strings with a line break or NUL go as
            // hex(1), since a quoted value must fit on one line.
            if (!v.isString)
                out += v.raw.toUtf8();
            else if (hasLineBreakOrNul(v.data))
                out += toHexString(v.data).toUtf8();
            else
                out += '"' + escape(v.data).toUtf8() + '"';
            out += "\r\n";
        }
        out += "\r\n";
    }
    // Sections of other roots follow all of ours, in the order read, as the raw lines kept by
    // parse().
    for (const QStringList& section : m_foreign) {
        for (const QString& line : section)
            out += line.toUtf8() + "\r\n";
        out += "\r\n";
    }
    return out;
}

// Walks parent indices up to the top level, reserving room for each name and its backslash, then
// joins the names from the top; e.g. Zv under Software gives Software\Zv, and the root gives the
// empty string.
QString Document::pathOf(const Key& key) const
{
    std::vector<size_t> chain;
    qsizetype length = 0;
    for (size_t i = indexOf(key); i != none && i != m_root; i = m_parents[i]) {
        chain.push_back(i);
        length += m_keys[i].name.size() + 1;
    }
    QString path;
    path.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!path.isEmpty())
            path += QLatin1Char('\\');
        path += m_keys[*it].name;
    }
    return path;
}

// Takes a normalized path. The empty path is the root, none when it was never made; otherwise each
// component's folded form is looked up under the index of the one before, starting from none, so
// Software\Zv looks up Software under none, then Zv under Software's index.
size_t Document::find(const QString& path) const
{
    if (path.isEmpty())
        return m_root;
    size_t at = none;
    for (QStringView component : QStringView(path).split(QLatin1Char('\\'))) {
        const auto it = m_index.constFind({at, fold(component)});
        if (it == m_index.constEnd())
            return none;
        at = *it;
    }
    return at;
}

// Null for an invalid path or a missing key; the empty path gives the root only once it has been
// made. The pointer is into the key vector, so a later key addition or removal may leave it
// dangling.
const Key* Document::findKey(const QString& path) const
{
    auto norm = normalizePath(path);
    if (!norm)
        return nullptr;
    const size_t at = find(*norm);
    return at == none ? nullptr : &m_keys[at];
}

// Null only for a path normalizePath() rejects.
Key* Document::ensureKey(const QString& path)
{
    auto norm = normalizePath(path);
    return norm ? ensureNormalized(*norm) : nullptr;
}

Key* Document::ensureNormalized(const QString& path)
{
    // The root is made on first request; it stays out of m_index and m_topLevel, and top-level
    // keys hang from none, not from it.
    if (path.isEmpty()) {
        if (m_root == none) {
            m_keys.push_back(Key{});
            m_parents.push_back(none);
            m_children.emplace_back();
            m_root = m_keys.size() - 1;
        }
        return &m_keys[m_root];
    }
    // Existing components keep their case; new ones take the case written.
    size_t at = none;
    for (QStringView component : QStringView(path).split(QLatin1Char('\\'))) {
        QString folded = fold(component);
        const auto it = m_index.constFind({at, folded});
        if (it != m_index.constEnd()) {
            at = *it;
            continue;
        }
        // A new key goes at the end, after its parent, which keeps every parent ahead of its
        // children for serialize() and removeKey().
        const size_t added = m_keys.size();
        m_keys.push_back(Key{component.toString(), {}});
        m_parents.push_back(at);
        m_children.emplace_back();
        (at == none ? m_topLevel : m_children[at]).push_back(added);
        m_index.insert({at, std::move(folded)}, added);
        at = added;
    }
    return &m_keys[at];
}

// Names of the direct children in the order they were added; the empty path lists the top-level
// keys, and an invalid or missing path gives an empty list.
QStringList Document::subKeyNames(const QString& path) const
{
    QStringList names;
    auto norm = normalizePath(path);
    if (!norm)
        return names;
    const std::vector<size_t>* children = &m_topLevel;
    if (!norm->isEmpty()) {
        const size_t at = find(*norm);
        if (at == none)
            return names;
        children = &m_children[at];
    }
    for (size_t child : *children)
        names << m_keys[child].name;
    return names;
}

bool Document::removeKey(const QString& path)
{
    auto norm = normalizePath(path);
    // The root cannot be removed: an empty path is refused along with an invalid one.
    if (!norm || norm->isEmpty())
        return false;
    const size_t target = find(*norm);
    if (target == none)
        return false;
    // The key and everything below it, without recursion.
    std::vector<bool> gone(m_keys.size(), false);
    std::vector<size_t> stack{target};
    while (!stack.empty()) {
        const size_t at = stack.back();
        stack.pop_back();
        gone[at] = true;
        stack.insert(stack.end(), m_children[at].begin(), m_children[at].end());
    }
    std::vector<Key> kept;
    std::vector<size_t> keptParents;
    std::vector<size_t> moved(m_keys.size(), none);
    // Kept keys keep their order, and a kept key's parent is kept and comes first, so moved[]
    // holds the parent's new index when the child needs it. E.g. removing Software from [Software,
    // Software\Zv, Other] leaves [Other] with moved[2] == 0.
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (gone[i])
            continue;
        moved[i] = kept.size();
        kept.push_back(std::move(m_keys[i]));
        keptParents.push_back(m_parents[i] == none ? none : moved[m_parents[i]]);
    }
    // The root has no parent or children, so it never lies under a removed key and its moved index
    // is set.
    m_root = m_root == none ? none : moved[m_root];
    m_keys = std::move(kept);
    m_parents = std::move(keptParents);
    // The child lists, top-level list and name index still hold old indices; reindex() rebuilds
    // all three from the parent list.
    reindex();
    return true;
}

// The first value whose name matches without regard to case, null when none does; the empty name
// finds the default value.
const Value* Document::findValue(const Key& key, const QString& name)
{
    for (const Value& v : key.values) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

// Returns whether the key changed: false when a string value of that name already holds the same
// data. A typed value of that name becomes a string and loses its raw text; an existing name keeps
// its case.
bool Document::setString(Key& key, const QString& name, const QString& rawData)
{
    // A string value ends at its first NUL, as it does when it is written as
    // hex(1) and read back: a quoted value with a NUL in it reads the same way.
    const qsizetype nul = rawData.indexOf(QChar(0));
    // E.g. "ab", NUL, "cd" is stored as ab.
    const QString data = nul < 0 ? rawData : rawData.left(nul);
    for (Value& v : key.values) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            if (v.isString && v.data == data)
                return false;
            v.isString = true;
            v.data = data;
            v.raw.clear();
            return true;
        }
    }
    key.values.append(Value{name, data, true, QString()});
    return true;
}

// Rebuilds the child lists, top-level list and name index from m_parents and the key names in key
// order, so each child list keeps the order of m_keys; the root is left out of all three.
void Document::reindex()
{
    m_index.clear();
    m_topLevel.clear();
    m_children.assign(m_keys.size(), {});
    for (size_t i = 0; i < m_keys.size(); ++i) {
        if (i == m_root)
            continue;
        const size_t parent = m_parents[i];
        (parent == none ? m_topLevel : m_children[parent]).push_back(i);
        m_index.insert({parent, fold(m_keys[i].name)}, i);
    }
}

} // namespace zv::reg
