#pragma once
#include "library/core/movierow.h"
#include <QByteArray>
#include <QList>
#include <QString>

namespace zv {

// One capture as a line of JSON: {"url": …, "title": …, "rows": [{"name": …,
// "address": …}, …]}, rows in list order, ending in a newline.
QByteArray captureLogLine(const QString& url, const QString& title, const QList<MovieRow>& rows);

// Appends line to the file at path (created when missing, for the user
// alone: addresses may hold tokens) in one write under
// an exclusive lock, so that lines of captures running side by side never
// mix. False when the file cannot be written, and when path is a symbolic
// link or anything but a regular file (a FIFO, a device).
bool appendCaptureLog(const QString& path, const QByteArray& line);

} // namespace zv
