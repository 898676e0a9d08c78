/*
 * Builds a movie file name from a time and a sequence: 14:05:09 with sequence 2 gives
 * Flash_<yyMMdd>_1459_2.swf.
 */
#include "library/core/movierow.h"

namespace zv {

QString movieFileName(const QDateTime& when, qint32 sequence)
{
    const QTime t = when.time();
    return QStringLiteral("Flash_%1_%2%3%4_%5.swf")
        .arg(when.date().toString(QStringLiteral("yyMMdd")))
        .arg(t.hour())
        .arg(t.minute())
        .arg(t.second())
        .arg(sequence);
}

} // namespace zv
