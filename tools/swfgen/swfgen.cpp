#include "tools/swfgen/swfgen.h"
#include "tools/swfgen/swfbits.h"
#include <zlib.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <QStringList>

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
    DoABC = 82,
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
    void pushInt(qint32 value)
    {
        QByteArray items(1, char(7)); // 32-bit integer, little-endian
        for (int i = 0; i < 4; ++i)
            items += char((quint32(value) >> (8 * i)) & 0xFF);
        record(0x96, items);
    }
    void pushBool(bool value)
    {
        QByteArray items(1, char(5));
        items += char(value ? 1 : 0);
        record(0x96, items);
    }
    void op(quint8 code) { m_code += char(code); }
    // getURL2 without flags: with a "_levelN" target, loadMovieNum.
    void loadMovieNum() { record(0x9A, QByteArray(1, char(0x00))); }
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
constexpr quint8 kSetVariable = 0x1D;
constexpr quint8 kNewObject = 0x40;
constexpr quint8 kCallMethod = 0x52;
constexpr quint8 kPop = 0x17;
constexpr float kVisibleProperty = 7.0f;

// The levels child movies are loaded into start here, one per load.
constexpr int kFirstChildLevel = 10;

// _root.NAME = new CLASS(); NAME.METHOD(args...): the object is kept in a
// variable so that it lives while its load runs.
void callOnNewObject(Actions& a, const QString& name, const QString& className, const QString& method,
                     const std::function<void(Actions&)>& pushArgsReversed, int argCount)
{
    a.pushStrings({name});
    a.pushInt(0);
    a.pushStrings({className});
    a.op(kNewObject);
    a.op(kSetVariable);
    pushArgsReversed(a);
    a.pushInt(argCount);
    a.pushStrings({name});
    a.op(kGetVariable);
    a.pushStrings({method});
    a.op(kCallMethod);
    a.op(kPop);
}

void avm1Load(Actions& a, const RuntimeLoad& load, int number)
{
    const QString holder = QStringLiteral("zvLoad%1").arg(number);
    const QString url = load.url;
    switch (load.kind) {
    case LoadKind::LoadMovie:
        a.pushStrings({url, QStringLiteral("_level%1").arg(kFirstChildLevel + number)});
        a.loadMovieNum();
        return;
    case LoadKind::LoadVariables:
        a.pushStrings({url, QStringLiteral("_root")});
        a.loadVariables();
        return;
    case LoadKind::Xml:
        callOnNewObject(a, holder, QStringLiteral("XML"), QStringLiteral("load"),
                        [&](Actions& x) { x.pushStrings({url}); }, 1);
        return;
    case LoadKind::LoadVars:
        callOnNewObject(a, holder, QStringLiteral("LoadVars"), QStringLiteral("load"),
                        [&](Actions& x) { x.pushStrings({url}); }, 1);
        return;
    case LoadKind::MovieClipLoader:
        callOnNewObject(a, holder, QStringLiteral("MovieClipLoader"), QStringLiteral("loadClip"),
                        [&](Actions& x) {
                            x.pushInt(kFirstChildLevel + number);
                            x.pushStrings({url});
                        },
                        2);
        return;
    case LoadKind::Sound:
        callOnNewObject(a, holder, QStringLiteral("Sound"), QStringLiteral("loadSound"),
                        [&](Actions& x) {
                            x.pushBool(false);
                            x.pushStrings({url});
                        },
                        2);
        return;
    case LoadKind::LoadVarsPost:
        callOnNewObject(a, holder, QStringLiteral("LoadVars"), QStringLiteral("sendAndLoad"),
                        [&](Actions& x) {
                            x.pushStrings({QStringLiteral("POST"), holder});
                            x.op(kGetVariable);
                            x.pushStrings({url});
                        },
                        3);
        return;
    case LoadKind::Loader:
    case LoadKind::UrlLoader:
        return; // ActionScript 3's
    }
}

// ActionScript 3: an ABC file of one script whose initializer, run as the
// movie starts, makes each loader and calls its load().
class AbcWriter {
public:
    static void u30(QByteArray& out, quint32 value)
    {
        do {
            quint8 byte = value & 0x7F;
            value >>= 7;
            if (value)
                byte |= 0x80;
            out += char(byte);
        } while (value);
    }

    quint32 string(const QString& text)
    {
        const qsizetype at = m_strings.indexOf(text);
        if (at >= 0)
            return quint32(at + 1);
        m_strings.append(text);
        return quint32(m_strings.size());
    }
    quint32 packageNamespace(const QString& name)
    {
        const quint32 nameIndex = string(name);
        const qsizetype at = m_namespaces.indexOf(nameIndex);
        if (at >= 0)
            return quint32(at + 1);
        m_namespaces.append(nameIndex);
        return quint32(m_namespaces.size());
    }
    quint32 qname(const QString& package, const QString& name)
    {
        const QPair<quint32, quint32> entry{packageNamespace(package), string(name)};
        const qsizetype at = m_qnames.indexOf(entry);
        if (at >= 0)
            return quint32(at + 1);
        m_qnames.append(entry);
        return quint32(m_qnames.size());
    }

    QByteArray abc(const QByteArray& code, int maxStack) const
    {
        QByteArray out;
        out += char(16); // minor 16, major 46
        out += char(0);
        out += char(46);
        out += char(0);
        u30(out, 0); // ints
        u30(out, 0); // uints
        u30(out, 0); // doubles
        u30(out, quint32(m_strings.size() + 1));
        for (const QString& s : m_strings) {
            const QByteArray utf8 = s.toUtf8();
            u30(out, quint32(utf8.size()));
            out += utf8;
        }
        u30(out, quint32(m_namespaces.size() + 1));
        for (const quint32 name : m_namespaces) {
            out += char(0x16); // package namespace
            u30(out, name);
        }
        u30(out, 0); // namespace sets
        u30(out, quint32(m_qnames.size() + 1));
        for (const auto& [ns, name] : m_qnames) {
            out += char(0x07); // QName
            u30(out, ns);
            u30(out, name);
        }
        u30(out, 1); // methods: the script's initializer
        u30(out, 0); // no parameters
        u30(out, 0); // any return type
        u30(out, 0); // no name
        out += char(0); // no flags
        u30(out, 0); // metadata
        u30(out, 0); // classes
        u30(out, 1); // scripts
        u30(out, 0); // its initializer: method 0
        u30(out, 0); // no traits
        u30(out, 1); // method bodies
        u30(out, 0);
        u30(out, quint32(maxStack));
        u30(out, 1); // locals: this
        u30(out, 0); // init scope depth
        u30(out, 1); // max scope depth
        u30(out, quint32(code.size()));
        out += code;
        u30(out, 0); // exceptions
        u30(out, 0); // traits
        return out;
    }

private:
    QStringList m_strings;
    QList<quint32> m_namespaces;
    QList<QPair<quint32, quint32>> m_qnames;
};

QByteArray doAbcBody(const QList<RuntimeLoad>& loads)
{
    AbcWriter w;
    QByteArray code;
    code += char(0xD0); // getlocal0
    code += char(0x30); // pushscope
    const quint32 request = w.qname(QStringLiteral("flash.net"), QStringLiteral("URLRequest"));
    const quint32 loadMethod = w.qname(QString(), QStringLiteral("load"));
    for (const RuntimeLoad& load : loads) {
        if (!isAvm2Load(load.kind))
            continue;
        const quint32 loader = load.kind == LoadKind::Loader
            ? w.qname(QStringLiteral("flash.display"), QStringLiteral("Loader"))
            : w.qname(QStringLiteral("flash.net"), QStringLiteral("URLLoader"));
        code += char(0x5D); // findpropstrict Loader
        AbcWriter::u30(code, loader);
        code += char(0x4A); // constructprop Loader, 0 arguments
        AbcWriter::u30(code, loader);
        AbcWriter::u30(code, 0);
        code += char(0x5D); // findpropstrict URLRequest
        AbcWriter::u30(code, request);
        code += char(0x2C); // pushstring url
        AbcWriter::u30(code, w.string(load.url));
        code += char(0x4A); // constructprop URLRequest, 1 argument
        AbcWriter::u30(code, request);
        AbcWriter::u30(code, 1);
        code += char(0x4F); // callpropvoid load, 1 argument
        AbcWriter::u30(code, loadMethod);
        AbcWriter::u30(code, 1);
    }
    code += char(0x47); // returnvoid
    QByteArray body(4, char(0)); // flags: run at once, not lazily
    body += QByteArray("zvloads", 8); // name, with its terminating zero
    return body + w.abc(code, 3);
}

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

bool isAvm2Load(LoadKind kind)
{
    return kind == LoadKind::Loader || kind == LoadKind::UrlLoader;
}

QByteArray makeSwf(const SwfOptions& o)
{
    const bool avm2 = std::any_of(o.loads.begin(), o.loads.end(),
                                  [](const RuntimeLoad& load) { return isAvm2Load(load.kind); });
    const int version = std::clamp(o.version, avm2 ? 9 : 6, 255);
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
        fa.writeU32(avm2 ? 0x08 : 0); // ActionScript 3 or not; no network or metadata flags
        writeTag(body, FileAttributes, fa.data());
    }
    if (avm2)
        writeTag(body, DoABC, doAbcBody(o.loads));
    swf::BitWriter bg;
    writeRgb(bg, o.background);
    writeTag(body, SetBackgroundColor, bg.data());
    writeTag(body, DefineShape, defineRectShape(1, rw, rh, o.rectColor));
    const bool scripted =
        !avm2 && (!o.readVariablesFrom.isEmpty() || !o.shownWhen.isEmpty() || !o.reportTo.isEmpty() || !o.loads.isEmpty());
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
            if (f == 0) {
                for (int i = 0; i < o.loads.size(); ++i)
                    avm1Load(a, o.loads.at(i), i);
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
