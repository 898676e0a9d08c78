#pragma once
#include "captureoptions.h"

namespace zv {

// Runs zorvane-capture archive: each movie of the page (or of each page of
// the collection) plays offscreen in the routed player while every request
// it makes is fetched (with the Referer and the cookies of the run), saved
// once under DIR in wget's --force-directories layout and recorded in DIR's
// index. Up to options.jobs movies play at once. Needs the application made
// by makeLiveApplication. Returns the exit status: 0 when every movie, and
// every file that answered 200, was saved; 1 otherwise; 2 for a DIR that is
// not a directory, a page list or cookies file that cannot be read.
int runArchive(const CaptureOptions& options);

// The bounds of one movie's archive run, beside its play time.
inline constexpr int archiveMaxRequests = 1000;
inline constexpr qint64 archiveMaxBytes = qint64(256) << 20;
// A movie that asked nothing for this long (and has nothing in flight) is done.
inline constexpr int archiveQuietMs = 3000;
// The movie's own bytes may take this long to arrive before it plays.
inline constexpr int archiveMovieFetchSeconds = 300;

} // namespace zv
