#pragma once
#include <QString>

namespace zv {

// How far a run has come.
struct CaptureCounts {
    int pages = 0;       // pages of the run
    int pagesDone = 0;   // read, or given up
    int pagesFailed = 0;
    int movies = 0;      // rows found (list) or movies dealt with (download)
    int moviesSaved = 0;
    int moviesFailed = 0;
    int moviesSkipped = 0; // already saved whole (--resume)
    qint64 bytes = 0;      // movie bytes received or saved
};

// "1.5 MiB" and the like: B, KiB, MiB, GiB.
QString byteAmount(double bytes);

// The progress line of a run: pages done of all (and failed), movies, bytes
// and the rate over seconds, in at most width characters (the terminal's
// columns): shorter forms first, and cut when even the shortest does not fit.
QString progressText(const CaptureCounts& counts, bool download, double seconds, int width);

// The summary line at the end of a run of a collection.
QString summaryText(const CaptureCounts& counts, bool download, double seconds);

} // namespace zv
