#pragma once
#include "library/archive/archive.h"
#include <QSize>
#include <QString>
#include <QUrl>
#include <optional>

namespace zv::play {

// What zorvane-play plays, and where its requests are answered from.
struct PlayTarget {
    QUrl movie;
    QString flashvars;
    QSize size;                          // the movie's, when known
    QString archiveDir;                  // answered from this archive...
    std::optional<archive::Index> index; // ...with its index
    QString folder;                      // ...or from this folder (a movie outside any archive)
};

// The folders above a file that are looked at for an archive's index.
inline constexpr int kMaxArchiveLevels = 16;

// The movie url of the archive dir: flashvars and size from the index.
std::optional<PlayTarget> archiveTarget(const QString& dir, const QString& url, QString* error);

// A saved movie: inside an archive (an index in one of the folders above it,
// naming the file), the movie's address there; otherwise the file itself,
// whose folder answers its relative loads.
std::optional<PlayTarget> fileTarget(const QString& file, QString* error);

// The stage size in a movie's header (FWS or CWS), when it can be read from
// these first bytes; an invalid size otherwise.
QSize stageSize(const QByteArray& head);

// A width or height as a page gives it: "550" or "550px" in pixels; 0 for
// anything else ("100%", empty, out of range).
int pixels(const QString& text);

} // namespace zv::play
