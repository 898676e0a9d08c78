#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace zv {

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
};

// The bytes of a complete SWF file. Options out of range are clamped: version
// 6..255, stage 1..8000 pixels, fps 0..255, frames 1..16000.
QByteArray makeSwf(const SwfOptions& options);

} // namespace zv
