/*
 * Formats a run's counts for people. byteAmount scales bytes into binary units, progressText picks
 * the widest of several progress-line forms that fits the terminal, and summaryText writes the
 * closing line of a collection.
 */
#include "captureprogress.h"
#include <QStringList>

namespace zv {

QString byteAmount(double bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    // Divides by 1024 until under 1024 or at GiB: 1536 gives "1.5 KiB", 512 gives "512 B" with no
    // decimals, and 3 TiB stays "3072.0 GiB".
    while (bytes >= 1024.0 && unit < 3) {
        bytes /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QString::number(bytes, 'f', unit == 0 ? 0 : 1), QLatin1String(units[unit]));
}

namespace {

QString rate(const CaptureCounts& counts, double seconds)
{
    // At zero seconds the rate shows 0 B/s rather than dividing by zero.
    return byteAmount(seconds > 0 ? double(counts.bytes) / seconds : 0.0) + QStringLiteral("/s");
}

} // namespace

QString progressText(const CaptureCounts& counts, bool download, double seconds, int width)
{
    QStringList forms;
    const QString pages = QStringLiteral("%1/%2").arg(counts.pagesDone).arg(counts.pages);
    if (download) {
        const QString amount = byteAmount(double(counts.bytes));
        const QString speed = rate(counts, seconds);
        forms << QStringLiteral("pages %1, %2 failed | movies %3 saved, %4 failed, %5 skipped | %6, %7")
                     .arg(pages)
                     .arg(counts.pagesFailed)
                     .arg(counts.moviesSaved)
                     .arg(counts.moviesFailed)
                     .arg(counts.moviesSkipped)
                     .arg(amount, speed);
        // Narrower: saved and skipped movies counted together.
        for (const char* narrower : {"pages %1, %2 failed | movies %3, %4 failed | %5 %6", "p %1 !%2 m %3 !%4 %5 %6"}) {
            forms << QString::fromLatin1(narrower)
                         .arg(pages)
                         .arg(counts.pagesFailed)
                         .arg(counts.moviesSaved + counts.moviesSkipped)
                         .arg(counts.moviesFailed)
                         .arg(amount, speed);
        }
    } else {
        forms << QStringLiteral("pages %1, %2 failed | movies %3 | %4 pages/s")
                     .arg(pages)
                     .arg(counts.pagesFailed)
                     .arg(counts.movies)
                     .arg(QString::number(seconds > 0 ? counts.pagesDone / seconds : 0.0, 'f', 1));
        forms << QStringLiteral("p %1 !%2 m %3").arg(pages).arg(counts.pagesFailed).arg(counts.movies);
    }
    // The forms are listed from widest to narrowest, so the first that fits keeps the most detail.
    for (const QString& form : forms) {
        if (form.size() <= width)
            return form;
    }
    // When none fits, the narrowest is cut to width; a width of zero or below gives an empty line.
    return forms.last().left(qMax(0, width));
}

QString summaryText(const CaptureCounts& counts, bool download, double seconds)
{
    // Pages read means pages done without failing: 10 done with 2 failed gives "8 pages read, 2
    // failed".
    QString text = QStringLiteral("%1 pages read, %2 failed").arg(counts.pagesDone - counts.pagesFailed).arg(counts.pagesFailed);
    if (download) {
        text += QStringLiteral("; %1 movies saved, %2 failed, %3 already saved; %4 in %5 s")
                    .arg(counts.moviesSaved)
                    .arg(counts.moviesFailed)
                    .arg(counts.moviesSkipped)
                    .arg(byteAmount(double(counts.bytes)))
                    .arg(QString::number(seconds, 'f', 1));
    } else {
        text += QStringLiteral("; %1 movies in %2 s").arg(counts.movies).arg(QString::number(seconds, 'f', 1));
    }
    return text;
}

} // namespace zv
