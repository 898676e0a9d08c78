#include "regfile.h"

namespace zv::reg {

namespace {

const QString rootName = QStringLiteral("HKEY_CURRENT_USER");
const QString header = QStringLiteral("Windows Registry Editor Version 5.00");

bool hasLineBreakOrNul(const QString& s)
{
    for (QChar c : s) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    }
    return false;
}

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
    const QStringList parts = hexList.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const uint b = part.trimmed().toUInt(&ok, 16);
        if (!ok || b > 0xFF)
            return std::nullopt;
        bytes.append(static_cast<char>(b));
    }
    if (bytes.size() % 2)
        return std::nullopt;
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const char16_t u = static_cast<char16_t>(static_cast<uchar>(bytes[i]) | (static_cast<uchar>(bytes[i + 1]) << 8));
        if (u == 0)
            break;
        s += QChar(u);
    }
    return s;
}

QString decodeText(const QByteArray& bytes, bool& damaged)
{
    if (bytes.startsWith("\xFF\xFE")) {
        const QByteArray body = bytes.mid(2);
        if (body.size() % 2)
            damaged = true;
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2);
    }
    const QByteArray body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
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
        if (c == QLatin1Char('\\') && path[i - 1] == QLatin1Char('\\'))
            return std::nullopt; // an empty component
    }
    return path.mid(begin, end - begin);
}

bool isValidValueName(const QString& name)
{
    return !hasLineBreakOrNul(name);
}

Document Document::parse(const QByteArray& bytes, bool* damagedOut)
{
    Document doc;
    bool damaged = false;
    const QString text = decodeText(bytes, damaged);
    const QStringView all(text);
    qsizetype cursor = 0;
    // The next line without its line end; false after the last one.
    auto nextLine = [&](QStringView& line) {
        if (cursor > all.size())
            return false;
        qsizetype nl = all.indexOf(QLatin1Char('\n'), cursor);
        if (nl < 0)
            nl = all.size();
        line = all.mid(cursor, nl - cursor);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        cursor = nl + 1;
        return true;
    };

    bool seenHeader = false;
    Key* current = nullptr;
    bool inSection = false; // a section was opened (possibly damaged or foreign)
    QStringView raw;
    while (nextLine(raw)) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!seenHeader) {
            if (line == header || line == QLatin1String("REGEDIT4")) {
                seenHeader = true;
                continue;
            }
            damaged = true; // no header: nothing in the file can be trusted
            break;
        }
        if (line.startsWith(QLatin1Char('['))) {
            current = nullptr;
            inSection = true;
            if (!line.endsWith(QLatin1Char(']'))) {
                damaged = true;
                continue;
            }
            const QStringView name = line.mid(1, line.size() - 2);
            if (name.startsWith(QLatin1Char('-')))
                continue; // a removal in an import file: nothing to hold
            const qsizetype slash = name.indexOf(QLatin1Char('\\'));
            const QStringView root = slash < 0 ? name : name.left(slash);
            if (root.compare(rootName, Qt::CaseInsensitive) != 0 && root.compare(QLatin1String("HKCU"), Qt::CaseInsensitive) != 0)
                continue; // another root is not ours
            current = doc.ensureKey(slash < 0 ? QString() : name.mid(slash + 1).toString());
            if (!current)
                damaged = true;
            continue;
        }

        // A value line: @=... or "name"=...
        if (!current) {
            if (!inSection)
                damaged = true;
            continue;
        }
        QString name;
        qsizetype pos = 0;
        if (line.startsWith(QLatin1Char('@'))) {
            pos = 1;
        } else {
            auto quoted = readQuoted(line, pos);
            if (!quoted) {
                damaged = true;
                continue;
            }
            name = *quoted;
        }
        while (pos < line.size() && line[pos] == QLatin1Char(' '))
            ++pos;
        if (pos >= line.size() || line[pos] != QLatin1Char('=')) {
            damaged = true;
            continue;
        }
        ++pos;
        while (pos < line.size() && line[pos] == QLatin1Char(' '))
            ++pos;
        const QStringView dataView = line.mid(pos);
        if (dataView == QLatin1String("-"))
            continue; // a removal in an import file
        if (dataView.startsWith(QLatin1Char('"'))) {
            qsizetype p = 0;
            auto value = readQuoted(dataView, p);
            if (!value || !dataView.mid(p).trimmed().isEmpty()) {
                damaged = true;
                continue;
            }
            setString(*current, name, *value);
            continue;
        }
        // Another type (dword:, hex:, hex(n):); hex lists may go on over
        // following lines ending in "\".
        QString data = dataView.toString();
        bool cut = false;
        while (data.endsWith(QLatin1Char('\\'))) {
            data.chop(1);
            QStringView more;
            if (!nextLine(more)) {
                cut = true;
                break;
            }
            data += more.trimmed();
        }
        const qsizetype colon = data.indexOf(QLatin1Char(':'));
        if (cut || colon <= 0) {
            damaged = true;
            continue;
        }
        const QString type = data.left(colon).toLower();
        if (type == QLatin1String("hex(1)")) {
            auto s = fromHexString(data.mid(colon + 1));
            if (!s) {
                damaged = true;
                continue;
            }
            setString(*current, name, *s);
            continue;
        }
        if (type != QLatin1String("dword") && type != QLatin1String("hex") && !type.startsWith(QLatin1String("hex("))) {
            damaged = true;
            continue;
        }
        Value* existing = const_cast<Value*>(findValue(*current, name));
        Value v{existing ? existing->name : name, QString(), false, data};
        if (existing)
            *existing = v;
        else
            current->values.append(v);
    }
    if (damagedOut)
        *damagedOut = damaged;
    return doc;
}

QByteArray Document::serialize() const
{
    QByteArray out = header.toUtf8() + "\r\n\r\n";
    out.reserve(static_cast<qsizetype>(m_keys.size()) * 96);
    const QByteArray root = rootName.toUtf8();
    for (const Key& key : m_keys) {
        out += '[';
        out += root;
        if (!key.path.isEmpty()) {
            out += '\\';
            out += key.path.toUtf8();
        }
        out += "]\r\n";
        for (const Value& v : key.values) {
            if (v.name.isEmpty())
                out += '@';
            else
                out += '"' + escape(v.name).toUtf8() + '"';
            out += '=';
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
    return out;
}

const Key* Document::findKey(const QString& path) const
{
    auto norm = normalizePath(path);
    if (!norm)
        return nullptr;
    auto it = m_index.constFind(fold(*norm));
    return it == m_index.constEnd() ? nullptr : &m_keys[*it];
}

Key* Document::ensureKey(const QString& path)
{
    auto norm = normalizePath(path);
    return norm ? ensureNormalized(*norm) : nullptr;
}

Key* Document::ensureNormalized(const QString& path)
{
    const QString folded = fold(path);
    auto it = m_index.constFind(folded);
    if (it != m_index.constEnd())
        return &m_keys[*it];
    // The parent first (usually there already); the new component keeps the
    // case it is written in, the existing ones keep theirs.
    QString canonical = path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    if (slash >= 0) {
        const Key* parent = ensureNormalized(path.left(slash));
        canonical = parent->path + path.mid(slash);
    }
    m_keys.push_back(Key{canonical, {}});
    m_index.insert(folded, m_keys.size() - 1);
    return &m_keys.back();
}

QStringList Document::subKeyNames(const QString& path) const
{
    QStringList names;
    auto norm = normalizePath(path);
    if (!norm)
        return names;
    const QString prefix = norm->isEmpty() ? QString() : fold(*norm) + QLatin1Char('\\');
    for (const Key& key : m_keys) {
        if (key.path.isEmpty())
            continue;
        const QString folded = fold(key.path);
        if (folded.startsWith(prefix) && !folded.mid(prefix.size()).contains(QLatin1Char('\\')))
            names << key.path.mid(prefix.size());
    }
    return names;
}

bool Document::removeKey(const QString& path)
{
    auto norm = normalizePath(path);
    if (!norm || norm->isEmpty())
        return false;
    const QString folded = fold(*norm);
    const QString prefix = folded + QLatin1Char('\\');
    const auto before = m_keys.size();
    std::erase_if(m_keys, [&](const Key& key) {
        const QString f = fold(key.path);
        return f == folded || f.startsWith(prefix);
    });
    if (m_keys.size() == before)
        return false;
    reindex();
    return true;
}

const Value* Document::findValue(const Key& key, const QString& name)
{
    for (const Value& v : key.values) {
        if (v.name.compare(name, Qt::CaseInsensitive) == 0)
            return &v;
    }
    return nullptr;
}

bool Document::setString(Key& key, const QString& name, const QString& rawData)
{
    // A string value ends at its first NUL, as it does when it is written as
    // hex(1) and read back: a quoted value with a NUL in it reads the same way.
    const qsizetype nul = rawData.indexOf(QChar(0));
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

void Document::reindex()
{
    m_index.clear();
    for (size_t i = 0; i < m_keys.size(); ++i)
        m_index.insert(fold(m_keys[i].path), i);
}

} // namespace zv::reg
