#include "swfgen/swfgen.h"
#include "swfgen/swfbits.h"
#include <zlib.h>
#include <algorithm>
#include <cmath>

namespace zv {
namespace {

constexpr int kTwips = 20;

enum TagCode : quint16 {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    SetBackgroundColor = 9,
    PlaceObject2 = 26,
    FileAttributes = 69,
};

void writeTag(swf::BitWriter& out, quint16 code, const QByteArray& body)
{
    // Short form for bodies under 63 bytes, long form with a 32-bit length otherwise.
    if (body.size() < 0x3F) {
        out.writeU16(quint16((code << 6) | body.size()));
    } else {
        out.writeU16(quint16((code << 6) | 0x3F));
        out.writeU32(quint32(body.size()));
    }
    out.writeBytes(body);
}

void writeRgb(swf::BitWriter& out, quint32 rgb)
{
    out.writeU8(quint8(rgb >> 16));
    out.writeU8(quint8(rgb >> 8));
    out.writeU8(quint8(rgb));
}

// A straight edge of a shape: horizontal when dy is 0, vertical when dx is 0.
void writeAxisEdge(swf::BitWriter& out, qint32 dx, qint32 dy)
{
    const bool vertical = dx == 0;
    const qint32 delta = vertical ? dy : dx;
    const int bits = std::max(2, swf::signedBits(delta));
    out.writeUnsigned(1, 1); // edge record
    out.writeUnsigned(1, 1); // straight
    out.writeUnsigned(quint32(bits - 2), 4);
    out.writeUnsigned(0, 1); // not a general line
    out.writeUnsigned(vertical ? 1 : 0, 1);
    out.writeSigned(delta, bits);
}

QByteArray defineRectShape(quint16 id, qint32 w, qint32 h, quint32 rgb)
{
    swf::BitWriter s;
    s.writeU16(id);
    s.writeRect({0, w, 0, h});
    s.writeU8(1);    // one fill style
    s.writeU8(0x00); // solid
    writeRgb(s, rgb);
    s.writeU8(0);    // no line styles
    s.writeUnsigned(1, 4); // fill index bits
    s.writeUnsigned(0, 4); // line index bits
    // Style change: move to the origin and fill on the right of the path,
    // which runs clockwise on screen (y grows downward).
    s.writeUnsigned(0, 1); // non-edge record
    s.writeUnsigned(0, 1); // new styles
    s.writeUnsigned(0, 1); // line style
    s.writeUnsigned(1, 1); // fill style 1
    s.writeUnsigned(0, 1); // fill style 0
    s.writeUnsigned(1, 1); // move to
    s.writeUnsigned(1, 5); // move bits
    s.writeSigned(0, 1);
    s.writeSigned(0, 1);
    s.writeUnsigned(1, 1); // fill style 1 = the solid fill
    writeAxisEdge(s, w, 0);
    writeAxisEdge(s, 0, h);
    writeAxisEdge(s, -w, 0);
    writeAxisEdge(s, 0, -h);
    s.writeUnsigned(0, 6); // end of shape
    s.align();
    return s.data();
}

QByteArray placeObject(quint16 id, bool move, qint32 tx, qint32 ty)
{
    swf::BitWriter p;
    // Flags: HasMatrix, and HasCharacter on the first placement or Move after.
    p.writeU8(move ? 0x05 : 0x06);
    p.writeU16(1); // depth
    if (!move)
        p.writeU16(id);
    // Matrix: no scale, no rotation, a translation.
    p.writeUnsigned(0, 1);
    p.writeUnsigned(0, 1);
    const int bits = std::max(swf::signedBits(tx), swf::signedBits(ty));
    p.writeUnsigned(quint32(bits), 5);
    p.writeSigned(tx, bits);
    p.writeSigned(ty, bits);
    p.align();
    return p.data();
}

QByteArray deflate(const QByteArray& in)
{
    uLongf size = compressBound(uLong(in.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(in.constData()), uLong(in.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    out.resize(qsizetype(size));
    return out;
}

} // namespace

QByteArray makeSwf(const SwfOptions& o)
{
    const int version = std::clamp(o.version, 6, 255);
    const qint32 w = std::clamp(o.width, 1, 8000) * kTwips;
    const qint32 h = std::clamp(o.height, 1, 8000) * kTwips;
    const double fps = std::isfinite(o.fps) ? std::clamp(o.fps, 0.0, 255.0) : 24.0;
    const int frames = std::clamp(o.frames, 1, 16000);

    // The rectangle is half the stage, centred on the first frame; further
    // frames slide it from the left edge to the right edge.
    const qint32 rw = std::max(w / 2, qint32(kTwips));
    const qint32 rh = std::max(h / 2, qint32(kTwips));
    const qint32 y = (h - rh) / 2;

    swf::BitWriter body;
    body.writeRect({0, w, 0, h});
    const quint16 rate = quint16(std::lround(fps * 256.0));
    body.writeU16(rate); // 8.8 fixed point
    body.writeU16(quint16(frames));

    if (version >= 8) {
        swf::BitWriter fa;
        fa.writeU32(0); // AVM1, no network or metadata flags
        writeTag(body, FileAttributes, fa.data());
    }
    swf::BitWriter bg;
    writeRgb(bg, o.background);
    writeTag(body, SetBackgroundColor, bg.data());
    writeTag(body, DefineShape, defineRectShape(1, rw, rh, o.rectColor));
    for (int f = 0; f < frames; ++f) {
        const qint32 x = frames == 1 ? (w - rw) / 2 : qint32(qint64(w - rw) * f / (frames - 1));
        writeTag(body, PlaceObject2, placeObject(1, f > 0, x, y));
        writeTag(body, ShowFrame, {});
    }
    writeTag(body, End, {});

    const QByteArray rest = body.data();
    swf::BitWriter header;
    header.writeBytes(o.compressed ? "CWS" : "FWS");
    header.writeU8(quint8(version));
    header.writeU32(quint32(8 + rest.size())); // uncompressed length, header included
    return header.data() + (o.compressed ? deflate(rest) : rest);
}

} // namespace zv
