#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace zv::play {

// Reads the regular file at relative (slash-separated, no empty, "." or ".."
// segment) below the folder dir, walking each folder on the way relative to
// the one before it and following no symbolic link, the last name included:
// a link anywhere on the way, or a file larger than maxBytes, reads nothing.
// why, when given, says what stopped the read.
std::optional<QByteArray> readBelow(const QString& dir, const QString& relative, qint64 maxBytes,
                                    QString* why = nullptr);

// The first count bytes (or fewer) of that file, under the same rules and
// whatever its size.
std::optional<QByteArray> readStartBelow(const QString& dir, const QString& relative, qint64 count);

} // namespace zv::play
