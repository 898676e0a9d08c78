#include "bridge/handoffreader.h"
#include "zorvane/common/codepage.h"

namespace zv::bridge {

namespace {
bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}
} // namespace

HandoffReader::HandoffReader(const QByteArray& content)
    : m_text(codepage::decodeLenient(content))
{
    skipBlanks();
}

bool HandoffReader::atEnd() const
{
    return m_pos >= m_text.size();
}

void HandoffReader::skipBlanks()
{
    // Blank lines and spaces between records are not records.
    while (m_pos < m_text.size() && (isBlank(m_text[m_pos]) || isLineEnd(m_text[m_pos])))
        ++m_pos;
}

void HandoffReader::skipSeparator()
{
    // After a field: spaces, then one comma or one line end.
    while (m_pos < m_text.size() && isBlank(m_text[m_pos]))
        ++m_pos;
    if (m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(','))
        ++m_pos;
    skipBlanks();
}

std::optional<QString> HandoffReader::next()
{
    if (atEnd())
        return std::nullopt;
    QString field;
    if (m_text[m_pos] == QLatin1Char('"')) {
        // A record never spans lines: an unclosed quote ends with its line,
        // so a damaged line cannot swallow the records after it.
        qsizetype close = m_pos + 1;
        while (close < m_text.size() && m_text[close] != QLatin1Char('"') && !isLineEnd(m_text[close]))
            ++close;
        if (close >= m_text.size() || m_text[close] != QLatin1Char('"')) {
            field = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close;
        } else {
            field = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            // Anything between the closing quote and the separator is dropped.
            while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char(',') && !isLineEnd(m_text[m_pos]))
                ++m_pos;
        }
    } else {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != QLatin1Char(',') && !isLineEnd(m_text[m_pos]))
            ++m_pos;
        field = m_text.mid(start, m_pos - start).trimmed();
    }
    skipSeparator();
    return field;
}

} // namespace zv::bridge
