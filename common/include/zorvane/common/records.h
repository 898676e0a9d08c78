#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Quoted-record text files (Path.txt, tmpPath.txt, tmptool.txt): one record
// per line, each field in double quotes, a comma between fields, CR LF at the
// end of the line. There is no escape: a field can hold no double quote.
namespace zv {

// A field can be written when it holds no double quote and no line break.
bool isWritableField(const QString& field);

// "a","b" followed by CR LF. std::nullopt when a field cannot be written, so a
// record is never split or merged with the next one.
std::optional<QString> formatRecord(const QStringList& fields);

// formatRecord in the system code page (or the given charset). std::nullopt
// also when a character cannot be held by the code page.
std::optional<QByteArray> encodeRecord(const QStringList& fields, const QByteArray& charset = {});

// Reads fields one at a time:
// - spaces before a field are skipped;
// - a field that starts with a double quote runs to the next double quote
//   (commas and line breaks inside stay); anything after the closing quote up
//   to the comma or line end is dropped; with no closing quote it runs to the
//   end of the text;
// - any other field runs to the next comma or line end, trailing spaces
//   removed;
// - a field ends at a comma or a line end (CR LF, LF, or a lone CR);
// - blank lines between records are skipped.
// Every call moves forward, so no input makes it loop.
class RecordReader {
public:
    explicit RecordReader(QString text);

    // The next field; std::nullopt at the end of the text.
    std::optional<QString> nextField();
    // True when no field is left (only spaces and line ends remain).
    bool atEnd() const;
    // The next count fields as one record; std::nullopt when fewer are left
    // (an incomplete last record is not returned).
    std::optional<QStringList> nextRecord(int count);

    // Where the reader stands in the text, and a restart at the line after
    // the one that holds position (for a reader that skips a damaged record).
    qsizetype position() const { return m_pos; }
    void skipLineAt(qsizetype position);
    // True when the last field had no closing quote and ran to the end.
    bool lastFieldUnterminated() const { return m_unterminated; }
    // True when the last field ended at a comma: its record goes on.
    bool afterComma() const { return m_afterComma; }

private:
    void skipBlank();

    QString m_text;
    qsizetype m_pos = 0;
    bool m_afterComma = false; // a comma promised one more field
    bool m_unterminated = false;
};

// All complete records of count fields each.
QList<QStringList> readRecords(const QString& text, int count);

// The text of a record file decoded from the system code page (or the given
// charset); bytes not valid there become U+FFFD. std::nullopt when the file
// cannot be read.
std::optional<QString> readRecordFile(const QString& path, const QByteArray& charset = {});

// Writes the records as the whole new content of the file in one step
// (replaceFileContent), so a failure leaves the old content. False,
// with the file untouched, when a field cannot be written or encoded or the
// file cannot be written.
bool writeRecordFile(const QString& path, const QList<QStringList>& records, const QByteArray& charset = {});

} // namespace zv
