/*
 * Splits a DDE item into the URL and the target for aria2, choosing the first ",/" whose target
 * directory exists.
 */
#include "tools/ddearia2/aria2job.h"
#include <QFileInfo>
#include <QList>

namespace zv::aria2 {

namespace {

Aria2Job jobAt(const QString& item, qsizetype comma, ItemForm form)
{
    Aria2Job job;
    job.url = item.left(comma);
    const QString target = item.mid(comma + 1);
    if (form == ItemForm::Directory || target.endsWith(QLatin1Char('/'))) {
        job.dir = target;
    } else {
        const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
        job.dir = target.left(slash + 1);
        job.out = target.mid(slash + 1);
    }
    return job;
}

} // namespace

std::optional<Aria2Job> jobForItem(const QString& item, ItemForm form)
{
    QList<qsizetype> candidates;
    for (qsizetype at = item.indexOf(QLatin1String(",/")); at >= 0; at = item.indexOf(QLatin1String(",/"), at + 1)) {
        if (at > 0)
            candidates << at;
    }
    if (candidates.isEmpty())
        return std::nullopt;
    for (const qsizetype comma : candidates) {
        const Aria2Job job = jobAt(item, comma, form);
        if (QFileInfo(job.dir).isDir())
            return job;
    }
    return jobAt(item, candidates.first(), form);
}

} // namespace zv::aria2
