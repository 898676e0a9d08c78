#pragma once
#include <QDateTime>
#include <QString>

namespace zv {

// One movie of the list: target file name, absolute address (shown and kept
// as the tag), ticked for download.
struct MovieRow {
    QString name;
    QString url;
    bool checked = false;
};

// One ticked row taken into a download batch.
struct DownloadItem {
    QString FileName; // the row text, trimmed
    QString Url;      // the row tag
};

// "Flash_" + yymmdd + "_" + hms (no leading zeros) + "_" + sequence + ".swf".
QString movieFileName(const QDateTime& when, qint32 sequence);

} // namespace zv
