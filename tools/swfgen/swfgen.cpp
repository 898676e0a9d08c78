#include "tools/swfgen/swfgen.h"
#include "tools/swfgen/swfbits.h"
#include <zlib.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace zv {
namespace {

constexpr int kTwips = 20;

enum TagCode : quint16 {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    SetBackgroundColor = 9,
    DoAction = 12,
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

// The rectangle's instance name, for scripts.
constexpr char kRectName[] = "r";

QByteArray placeObject(quint16 id, bool move, qint32 tx, qint32 ty, bool named = false)
{
    swf::BitWriter p;
    // Flags: HasMatrix, and HasCharacter on the first placement or Move
    // after; HasName when the first placement names the instance.
    p.writeU8(quint8((move ? 0x05 : 0x06) | (named && !move ? 0x20 : 0x00)));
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
    if (named && !move)
        p.writeBytes(QByteArray(kRectName, sizeof kRectName)); // with its terminating zero
    return p.data();
}

// ActionScript 2 byte code, as DoAction tags hold it.
class Actions {
public:
    void pushStrings(std::initializer_list<QString> values)
    {
        QByteArray items;
        for (const QString& v : values) {
            items += char(0); // string
            items += v.toUtf8();
            items += char(0);
        }
        record(0x96, items);
    }
    void pushFloat(float value)
    {
        QByteArray items(1, char(1)); // 32-bit float, little-endian
        quint32 bits = 0;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 4; ++i)
            items += char((bits >> (8 * i)) & 0xFF);
        record(0x96, items);
    }
    void op(quint8 code) { m_code += char(code); }
    // loadVariables(url, target), url and target on the stack.
    void loadVariables() { record(0x9A, QByteArray(1, char(0xC0))); }
    QByteArray tag() const { return m_code + char(0); } // ActionEndFlag

private:
    void record(quint8 code, const QByteArray& body)
    {
        m_code += char(code);
        m_code += char(body.size() & 0xFF);
        m_code += char((body.size() >> 8) & 0xFF);
        m_code += body;
    }
    QByteArray m_code;
};

constexpr quint8 kGetVariable = 0x1C;
constexpr quint8 kSetProperty = 0x23;
constexpr quint8 kStringAdd = 0x21;
constexpr quint8 kEquals2 = 0x49;
constexpr float kVisibleProperty = 7.0f;

// r._visible = (name == value)
void showRectWhen(Actions& a, const QString& name, const QString& value)
{
    a.pushStrings({QString::fromLatin1(kRectName)});
    a.pushFloat(kVisibleProperty);
    a.pushStrings({name});
    a.op(kGetVariable);
    a.pushStrings({value});
    a.op(kEquals2);
    a.op(kSetProperty);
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
    const bool scripted = !o.readVariablesFrom.isEmpty() || !o.shownWhen.isEmpty() || !o.reportTo.isEmpty();
    const qsizetype equals = o.shownWhen.indexOf(u'=');
    const QString shownName = equals < 0 ? o.shownWhen : o.shownWhen.left(equals);
    const QString shownValue = equals < 0 ? QString() : o.shownWhen.mid(equals + 1);
    for (int f = 0; f < frames; ++f) {
        const qint32 x = frames == 1 ? (w - rw) / 2 : qint32(qint64(w - rw) * f / (frames - 1));
        writeTag(body, PlaceObject2, placeObject(1, f > 0, x, y, scripted));
        if (scripted) {
            Actions a;
            if (f == 0 && !o.readVariablesFrom.isEmpty()) {
                a.pushStrings({o.readVariablesFrom, QStringLiteral("_root")});
                a.loadVariables();
            }
            if (!shownName.isEmpty())
                showRectWhen(a, shownName, shownValue);
            if (f == frames - 1 && !o.reportTo.isEmpty()) {
                a.pushStrings({o.reportTo, shownName});
                a.op(kGetVariable);
                a.op(kStringAdd);
                a.pushStrings({QStringLiteral("_root")});
                a.loadVariables();
            }
            writeTag(body, DoAction, a.tag());
        }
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
