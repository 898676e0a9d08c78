#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

namespace zv {

// A file a movie loads at run time, and the call it uses. The first seven are
// ActionScript 2; Loader and UrlLoader are ActionScript 3 and make the movie
// an AVM2 one (version 9 at least), which then has none of the ActionScript 2
// scripts (its other loads, readVariablesFrom, shownWhen, reportTo).
enum class LoadKind {
    LoadMovie,       // loadMovieNum(url, level): a child movie on a level of its own
    LoadVariables,   // loadVariables(url, "_root")
    Xml,             // new XML().load(url)
    LoadVars,        // new LoadVars().load(url)
    MovieClipLoader, // new MovieClipLoader().loadClip(url, level)
    Sound,           // new Sound().loadSound(url, false)
    LoadVarsPost,    // v = new LoadVars(); v.sendAndLoad(url, v, "POST")
    Loader,          // new flash.display.Loader().load(new URLRequest(url))
    UrlLoader,       // new flash.net.URLLoader().load(new URLRequest(url))
};

struct RuntimeLoad {
    LoadKind kind = LoadKind::LoadVariables;
    QString url; // absolute, or relative to the movie's own address
};

// What a generated movie looks like: a stage of the given size and colour with
// one filled rectangle. With more than one frame the rectangle moves across
// the stage, one step per frame, so a running movie visibly changes.
struct SwfOptions {
    bool compressed = false; // CWS (zlib) instead of FWS
    int version = 10;        // 6 or later
    int width = 550;         // stage, pixels
    int height = 400;
    double fps = 24.0;
    quint32 background = 0xFFFFFF; // 0xRRGGBB
    quint32 rectColor = 0xFF0000;
    int frames = 1;

    // A movie that reads variables (ActionScript 2): on its first frame it
    // loads the variables at readVariablesFrom into _root (loadVariables),
    // and from then on its rectangle shows only while a variable holds a
    // value (shownWhen, "name=value"), so a test sees on the stage whether
    // what was read reached the movie. Each time the timeline ends, it sends
    // the variable's value to reportTo (appended to that address, through
    // loadVariables too). Empty fields leave the movie without scripts.
    QString readVariablesFrom;
    QString shownWhen;
    QString reportTo;

    // Loaded on the first frame, in this order.
    QList<RuntimeLoad> loads;
};

// Whether a load kind is ActionScript 3's.
bool isAvm2Load(LoadKind kind);

// The bytes of a complete SWF file. Options out of range are clamped: version
// 6..255, stage 1..8000 pixels, fps 0..255, frames 1..16000.
QByteArray makeSwf(const SwfOptions& options);

} // namespace zv
