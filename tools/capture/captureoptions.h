#pragma once
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace zv {

enum class CaptureCommand { List, Download, Archive };

// What one run of zorvane-capture list or download is asked to do.
struct CaptureOptions {
    CaptureCommand command = CaptureCommand::List;
    bool live = false;   // --live: read pages through the page engine
    bool json = false;   // --json: one JSON object per line
    bool resume = false; // --resume: skip movies the manifest says are saved
    QString page;        // the one-page form: its PAGE
    std::optional<QString> from; // --from FILE: the pages, one per line ("-": stdin)
    QString dir;         // download: DIR
    int jobs = 0;        // --jobs N: pages read at once; 0 for the processor count
    QUrl aria2;          // --aria2 URL: hand the movies to this aria2; empty: save them here
    QString aria2Secret;
    QString referer;                    // --referer URL: sent instead of the page's address
    std::optional<QString> cookiesFile; // --load-cookies FILE: Netscape cookies.txt
    int playSeconds = 10;               // archive --play-seconds N: the most each movie plays

    bool collection() const { return from.has_value(); }
};

// The most pages read at once.
inline constexpr int maxCaptureJobs = 64;
// The most seconds a movie plays while it is archived.
inline constexpr int maxPlaySeconds = 600;

// The words after "list", "download" or "archive". std::nullopt, after a one-line error
// on stderr, for an unknown option, an option without its value, a value that
// does not fit, or a word count other than the command takes. Checks only the
// words: whether DIR is a directory is for the run.
std::optional<CaptureOptions> parseCaptureOptions(CaptureCommand command, const QStringList& args);

// The usage lines of both commands.
extern const char* const captureUsage;

} // namespace zv
