// zv-swfgen: writes a small SWF movie for the demo site, tests and benchmarks.
#include "tools/swfgen/swfgen.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

// Accepts exactly six hex digits, with an optional leading '#': "#00ff00" becomes 0x00FF00, while
// "fff" or "1234567" is refused, so the value never exceeds 0xFFFFFF.
bool parseColour(const QString& text, quint32* out)
{
    QString t = text;
    if (t.startsWith(u'#'))
        t.remove(0, 1);
    bool ok = false;
    const uint v = t.toUInt(&ok, 16);
    if (!ok || t.size() != 6)
        return false;
    *out = v;
    return true;
}

// Bounds are inclusive; text that is not a whole number, or that overflows int, fails toInt and is
// refused like an out-of-range value.
bool parseInt(const QString& text, int lo, int hi, int* out)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

} // namespace

// Parses and checks every option before the output file is opened, so a bad value exits with 2 and
// leaves any existing file untouched; write failures exit with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Writes a small SWF movie: a stage with one rectangle."));
    p.addHelpOption();
    p.addOptions({
        {QStringLiteral("cws"), QStringLiteral("Compress the movie with zlib (CWS).")},
        {QStringLiteral("width"), QStringLiteral("Stage width in pixels (1-8000)."), QStringLiteral("W"), QStringLiteral("550")},
        {QStringLiteral("height"), QStringLiteral("Stage height in pixels (1-8000)."), QStringLiteral("H"), QStringLiteral("400")},
        {QStringLiteral("fps"), QStringLiteral("Frame rate (0-255)."), QStringLiteral("F"), QStringLiteral("24")},
        {QStringLiteral("frames"), QStringLiteral("Frames; more than one moves the rectangle (1-16000)."), QStringLiteral("N"), QStringLiteral("1")},
        {QStringLiteral("version"), QStringLiteral("SWF version (6-40)."), QStringLiteral("V"), QStringLiteral("10")},
        {QStringLiteral("bg"), QStringLiteral("Background colour."), QStringLiteral("RRGGBB"), QStringLiteral("FFFFFF")},
        {QStringLiteral("rect"), QStringLiteral("Rectangle colour."), QStringLiteral("RRGGBB"), QStringLiteral("FF0000")},
    });
    p.addPositionalArgument(QStringLiteral("OUT.swf"), QStringLiteral("File to write."));
    p.process(app);

    const QStringList args = p.positionalArguments();
    if (args.size() != 1) {
        err << "zv-swfgen: give exactly one output file\n";
        return 2;
    }
    zv::SwfOptions o;
    o.compressed = p.isSet(QStringLiteral("cws"));
    // The frame rate is a double so that rates such as 12.5 are allowed; makeSwf stores it as 8.8
    // fixed point, so 12.5 × 256 = 3200.
    bool fpsOk = false;
    o.fps = p.value(QStringLiteral("fps")).toDouble(&fpsOk);
    // The checks stop at the first failure; the version range here is narrower than the 6 to 255
    // that makeSwf clamps to.
    if (!parseInt(p.value(QStringLiteral("width")), 1, 8000, &o.width)
        || !parseInt(p.value(QStringLiteral("height")), 1, 8000, &o.height)
        || !parseInt(p.value(QStringLiteral("frames")), 1, 16000, &o.frames)
        || !parseInt(p.value(QStringLiteral("version")), 6, 40, &o.version)
        || !fpsOk || o.fps < 0 || o.fps > 255
        || !parseColour(p.value(QStringLiteral("bg")), &o.background)
        || !parseColour(p.value(QStringLiteral("rect")), &o.rectColor)) {
        err << "zv-swfgen: an option value is out of range or malformed (see --help)\n";
        return 2;
    }
    QFile f(args.first());
    // Truncate empties an existing file, so no bytes of a longer earlier movie are left after the
    // new one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        err << "zv-swfgen: cannot write " << args.first() << ": " << f.errorString() << "\n";
        return 1;
    }
    const QByteArray bytes = zv::makeSwf(o);
    // A short write or a failed flush counts as failure; the file is closed when f goes out of
    // scope.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        err << "zv-swfgen: cannot write " << args.first() << ": " << f.errorString() << "\n";
        return 1;
    }
    return 0;
}
