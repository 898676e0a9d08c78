/*
 * Writes and reads the quoted-record files. formatRecord refuses any field with a double quote or
 * CR/LF, so each written record stays on one line; encodeRecord adds the code page, and
 * writeRecordFile adds the all-or-nothing replacement of the file. RecordReader walks the text
 * with one position and two flags: m_afterComma makes the next call read a field even at a line
 * end, and m_unterminated marks a field that ran to the end of the text. nextRecord and
 * readRecords group fields by count, and a short tail yields no record.
 */
#include "zorvane/common/records.h"

#include "zorvane/common/codepage.h"
#include "zorvane/common/replacementfile.h"

#include <QFile>

namespace zv {

namespace {

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

bool isWritableField(const QString& field)
{
    for (QChar c : field) {
        if (c == QLatin1Char('"') || isLineEnd(c))
            return false;
    }
    return true;
}

// {"a","b"} gives "a","b" and CR LF; an empty list gives CR LF alone.
std::optional<QString> formatRecord(const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (!isWritableField(fields[i]))
            return std::nullopt;
        if (i)
            line += QLatin1Char(',');
        line += QLatin1Char('"') + fields[i] + QLatin1Char('"');
    }
    line += QLatin1String("\r\n");
    return line;
}

std::optional<QByteArray> encodeRecord(const QStringList& fields, const QByteArray& charset)
{
    auto line = formatRecord(fields);
    if (!line)
        return std::nullopt;
    return codepage::encode(*line, charset);
}

RecordReader::RecordReader(QString text) : m_text(std::move(text)) {}

void RecordReader::skipBlank()
{
    const qsizetype n = m_text.size();
    while (m_pos < n && (m_text[m_pos] == QLatin1Char(' ') || isLineEnd(m_text[m_pos])))
        ++m_pos;
}

bool RecordReader::atEnd() const
{
    // A field promised by a trailing comma is still pending even when only blanks follow;
    // nextField returns it as an empty field.
    if (m_afterComma)
        return false;
    for (qsizetype i = m_pos; i < m_text.size(); ++i) {
        if (m_text[i] != QLatin1Char(' ') && !isLineEnd(m_text[i]))
            return false;
    }
    return true;
}

std::optional<QString> RecordReader::nextField()
{
    const qsizetype n = m_text.size();
    if (m_afterComma) {
        // Only spaces may stand before the field: a line end right after the
        // comma ends an empty field.
        while (m_pos < n && m_text[m_pos] == QLatin1Char(' '))
            ++m_pos;
    } else {
        // Blank lines and leading spaces between records are skipped here; running out of text at
        // this point is the only way nextField returns nullopt.
        skipBlank();
        if (m_pos >= n)
            return std::nullopt;
    }
    m_afterComma = false;
    m_unterminated = false;

    QString field;
    if (m_pos < n && m_text[m_pos] == QLatin1Char('"')) {
        // At "ab"x,y the field is ab and the x is dropped below. With no closing quote, the field
        // takes the rest of the text, line breaks included.
        const qsizetype close = m_text.indexOf(QLatin1Char('"'), m_pos + 1);
        const qsizetype end = close < 0 ? n : close;
        field = m_text.mid(m_pos + 1, end - m_pos - 1);
        m_unterminated = close < 0;
        m_pos = close < 0 ? n : close + 1;
        // Whatever follows the closing quote up to the delimiter is dropped.
        while (m_pos < n && m_text[m_pos] != QLatin1Char(',') && !isLineEnd(m_text[m_pos]))
            ++m_pos;
    } else {
        const qsizetype start = m_pos;
        while (m_pos < n && m_text[m_pos] != QLatin1Char(',') && !isLineEnd(m_text[m_pos]))
            ++m_pos;
        // Trailing spaces are cut from the field, but the position stays at the delimiter, so a
        // ,b gives a, then b.
        qsizetype end = m_pos;
        while (end > start && m_text[end - 1] == QLatin1Char(' '))
            --end;
        field = m_text.mid(start, end - start);
    }

    // Consume the delimiter: a comma, or one line end (CR LF counts as one).
    if (m_pos < n) {
        if (m_text[m_pos] == QLatin1Char(',')) {
            ++m_pos;
            m_afterComma = true;
        } else if (m_text[m_pos] == QLatin1Char('\r')) {
            // CR LF is consumed as one line end; a lone CR also ends the line.
            ++m_pos;
            if (m_pos < n && m_text[m_pos] == QLatin1Char('\n'))
                ++m_pos;
        } else {
            ++m_pos;
        }
    }
    return field;
}

void RecordReader::skipLineAt(qsizetype position)
{
    const qsizetype n = m_text.size();
    // The position is clamped into the text, so a stale or negative value cannot index outside it.
    qsizetype pos = qBound(qsizetype(0), position, n);
    while (pos < n && !isLineEnd(m_text[pos]))
        ++pos;
    if (pos < n && m_text[pos] == QLatin1Char('\r'))
        ++pos;
    if (pos < n && m_text[pos] == QLatin1Char('\n'))
        ++pos;
    // The next line may lie before where a field with an unclosed quote
    // ended; it always lies after position, so the reader moves forward.
    m_pos = pos;
    m_afterComma = false;
    m_unterminated = false;
}

std::optional<QStringList> RecordReader::nextRecord(int count)
{
    QStringList record;
    // When nextField runs out partway, the fields already read stay consumed and the partial
    // record is dropped.
    for (int i = 0; i < count; ++i) {
        auto field = nextField();
        if (!field)
            return std::nullopt;
        record << *field;
    }
    return record;
}

QList<QStringList> readRecords(const QString& text, int count)
{
    QList<QStringList> records;
    // With a count of zero or below, nextRecord would return an empty record forever without
    // moving, so no records are read at all.
    if (count <= 0)
        return records;
    RecordReader reader(text);
    while (auto record = reader.nextRecord(count))
        records << *record;
    return records;
}

std::optional<QString> readRecordFile(const QString& path, const QByteArray& charset)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // A read error after a successful open counts as an unreadable file rather than returning
    // partial text.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return codepage::decodeLenient(bytes, charset);
}

bool writeRecordFile(const QString& path, const QList<QStringList>& records, const QByteArray& charset)
{
    // Every record is encoded before anything is written, so one field that cannot be written or
    // encoded leaves the file as it was.
    QByteArray content;
    for (const QStringList& record : records) {
        auto line = encodeRecord(record, charset);
        if (!line)
            return false;
        content += *line;
    }
    return replaceFileContent(path, content);
}

} // namespace zv
