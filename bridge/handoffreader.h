#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace zv::bridge {

// Reads the hand-off file one record at a time, as a quoted field: the text
// between the quotes, commas included, without the quotes and the line end.
// A field without quotes runs to the next comma or line end, trimmed of
// spaces. The content is decoded from the system code page.
class HandoffReader {
public:
    explicit HandoffReader(const QByteArray& content);
    bool atEnd() const;
    // std::nullopt at the end of the file.
    std::optional<QString> next();

private:
    void skipBlanks();
    void skipSeparator();
    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace zv::bridge
