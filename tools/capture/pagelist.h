#pragma once
#include <QByteArray>
#include <QStringList>
#include <optional>

namespace zv {

// The pages of a collection in text: one address per line, each trimmed;
// blank lines and lines starting with "#" are passed over.
QStringList pagesOfList(const QByteArray& text);

// The pages listed in the file at path ("-": standard input). std::nullopt,
// with a one-line error, when it cannot be read.
std::optional<QStringList> readPageList(const QString& path, QString& error);

} // namespace zv
