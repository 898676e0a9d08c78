/*
 * Tests the SWF writer and reader together: the bit-level helpers come first, then whole movies
 * built by makeSwf from SwfOptions and parsed back by readSwfInfo. Each movie body is split into
 * tags by the local readTags, starting where frameHeaderEnd finds the end of the frame rectangle,
 * rate and count. Each *_data function fills the row table that its paired test reads through
 * QFETCH. The last two tests run the zv-swfgen program found through ZV_BIN_DIR. One checks that
 * its file matches makeSwf byte for byte for the same options; the other checks that bad arguments
 * give exit code 2 and no file.
 */
#include "tools/swfgen/swfbits.h"
#include "tools/swfgen/swfgen.h"
#include "tools/swfgen/swfinfo.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {

// One tag of a movie: the code taken from the top ten bits of its record header, and a copy of its
// body bytes without that header.
struct Tag {
    int code;
    QByteArray body;
};

// Splits a movie body (after the frame header) into its tags; fails the test
// when a tag runs past the end.
QList<Tag> readTags(const QByteArray& body, qsizetype offset, bool* ok)
{
    // The reader starts at offset, the first tag after the frame header. Positions are counted
    // within body, so bytePos() can be checked against body.size() at each step.
    QList<Tag> tags;
    swf::BitReader r(body, offset);
    *ok = false;
    while (r.bytePos() < body.size()) {
        // The 16-bit header packs the code into its top ten bits and a length into its low six.
        // Example: head 0x0043 gives code 1 and length 3. The value 63 (0x3F) means the real
        // length follows as a 32-bit field.
        const quint16 head = r.readU16();
        const int code = head >> 6;
        quint32 len = head & 0x3F;
        if (len == 0x3F)
            len = r.readU32();
        // A header cut short (overrun) or a length that runs past the buffer returns the tags read
        // so far, with ok still false.
        if (r.overrun() || r.bytePos() + qsizetype(len) > body.size())
            return tags;
        tags.append({code, body.mid(r.bytePos(), len)});
        // The reader is advanced over the body one byte at a time, so it stays in step for the
        // next header.
        for (quint32 i = 0; i < len; ++i)
            r.readU8();
        // Code 0 is End. ok turns true only if nothing at all follows it.
        if (code == 0) {
            *ok = r.bytePos() == body.size(); // End closes the file exactly
            return tags;
        }
    }
    // Running out of bytes without meeting End also leaves ok false.
    return tags;
}

// Skips the variable-length frame rectangle and the two 16-bit fields after it (frame rate and
// frame count) to find where the first tag starts in the uncompressed body.
qsizetype frameHeaderEnd(const QByteArray& body)
{
    swf::BitReader r(body);
    r.readRect();
    r.readU16();
    r.readU16();
    return r.bytePos();
}

} // namespace

class TstSwfGen : public QObject {
    Q_OBJECT
private slots:
    void signedBits_data();
    void signedBits();
    void rectRoundTrip_data();
    void rectRoundTrip();
    void bitFieldsPackMostSignificantFirst();
    void header_data();
    void header();
    void cwsInflatesToFwsBody_data();
    void cwsInflatesToFwsBody();
    void tagsFormCompleteMovie_data();
    void tagsFormCompleteMovie();
    void outOfRangeOptionsAreClamped();
    void scriptedMovieReadsAndReports();
    void readSwfInfoRejectsBadInput_data();
    void readSwfInfoRejectsBadInput();
    void commandLineWritesMovie();
    void commandLineRejectsBadOptions_data();
    void commandLineRejectsBadOptions();
};

// Each width counts the sign bit. 1 needs 2 bits, while -1 needs only 1. 16383 fits in 15 bits but
// 16384 needs 16, and -16384 still fits in 15 because the signed range is asymmetric. Both qint32
// extremes need all 32.
void TstSwfGen::signedBits_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("bits");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("-1") << -1 << 1;
    QTest::newRow("-2") << -2 << 2;
    QTest::newRow("11000") << 11000 << 15;
    QTest::newRow("16383") << 16383 << 15;
    QTest::newRow("16384") << 16384 << 16;
    QTest::newRow("-16384") << -16384 << 15;
    QTest::newRow("max") << std::numeric_limits<qint32>::max() << 32;
    QTest::newRow("min") << std::numeric_limits<qint32>::min() << 32;
}

void TstSwfGen::signedBits()
{
    QFETCH(int, value);
    QFETCH(int, bits);
    QCOMPARE(swf::signedBits(value), bits);
}

// The rows run from an all-zero rectangle to values of a million, so field widths from 1 up to 21
// bits are tried, with negative edges in between.
void TstSwfGen::rectRoundTrip_data()
{
    QTest::addColumn<int>("xMin");
    QTest::addColumn<int>("xMax");
    QTest::addColumn<int>("yMin");
    QTest::addColumn<int>("yMax");
    QTest::newRow("zero") << 0 << 0 << 0 << 0;
    QTest::newRow("stage 550x400") << 0 << 11000 << 0 << 8000;
    QTest::newRow("negative") << -200 << 300 << -4000 << 1;
    QTest::newRow("one twip") << 0 << 1 << 0 << 1;
    QTest::newRow("big") << -1000000 << 1000000 << 0 << 160000;
}

void TstSwfGen::rectRoundTrip()
{
    QFETCH(int, xMin);
    QFETCH(int, xMax);
    QFETCH(int, yMin);
    QFETCH(int, yMax);
    const swf::Rect rect{xMin, xMax, yMin, yMax};
    swf::BitWriter w;
    w.writeRect(rect);
    w.writeU8(0xAB); // the next field starts on a byte boundary
    const QByteArray bytes = w.data();
    // All four fields share one width, set by the widest value.
    const int nbits = std::max({swf::signedBits(xMin), swf::signedBits(xMax),
                                swf::signedBits(yMin), swf::signedBits(yMax)});
    // Five bits of NBits plus four fields, rounded up to whole bytes, plus the marker byte.
    // Example: the 550x400 stage has nbits 15, so 5 + 60 = 65 bits, which is 9 bytes, or 10 bytes
    // in all.
    QCOMPARE(bytes.size(), (5 + 4 * nbits + 7) / 8 + 1);
    // NBits sits in the top five bits of the first byte.
    QCOMPARE(int(quint8(bytes[0]) >> 3), nbits);
    swf::BitReader r(bytes);
    QCOMPARE(r.readRect(), rect);
    // Reading the marker back proves that the reader skips the rectangle's padding bits, just as
    // the writer pads them.
    QCOMPARE(r.readU8(), quint8(0xAB));
    QVERIFY(!r.overrun());
}

void TstSwfGen::bitFieldsPackMostSignificantFirst()
{
    // The classic 550x400 stage header: NBits 15, 0, 11000, 0, 8000.
    swf::BitWriter w;
    // toHex gives lower-case digits, so the expected string is written in lower case.
    w.writeRect({0, 11000, 0, 8000});
    QCOMPARE(w.data().toHex(), QByteArray("7800055f00000fa000"));
}

// The rows mix both signatures, versions 6 to 10, a fractional rate and a 100-frame movie. This
// checks that each header field comes back unchanged through readSwfInfo.
void TstSwfGen::header_data()
{
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<double>("fps");
    QTest::addColumn<int>("frames");
    QTest::newRow("fws default") << false << 10 << 550 << 400 << 24.0 << 1;
    QTest::newRow("cws default") << true << 10 << 550 << 400 << 24.0 << 1;
    QTest::newRow("fws v6 small") << false << 6 << 1 << 1 << 12.0 << 1;
    QTest::newRow("cws v6 wide") << true << 6 << 1920 << 40 << 30.0 << 1;
    QTest::newRow("fws fractional fps") << false << 8 << 320 << 240 << 12.5 << 3;
    QTest::newRow("cws animated") << true << 9 << 200 << 120 << 60.0 << 100;
}

void TstSwfGen::header()
{
    QFETCH(bool, compressed);
    QFETCH(int, version);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(double, fps);
    QFETCH(int, frames);
    SwfOptions o;
    o.compressed = compressed;
    o.version = version;
    o.width = width;
    o.height = height;
    o.fps = fps;
    o.frames = frames;
    const QByteArray file = makeSwf(o);
    // The first three bytes are the signature, CWS for a compressed movie and FWS for a plain one.
    // Byte 3 is the version.
    QCOMPARE(file.left(3), compressed ? QByteArray("CWS") : QByteArray("FWS"));
    QCOMPARE(int(quint8(file[3])), version);
    const auto info = readSwfInfo(file);
    QVERIFY(info);
    QCOMPARE(info->version, version);
    // The declared length is always the uncompressed one, header included.
    QCOMPARE(qsizetype(info->fileLength), 8 + info->body.size());
    // Only a plain file is exactly as long as it declares, because a CWS file stores its body
    // compressed.
    if (!compressed)
        QCOMPARE(qsizetype(info->fileLength), file.size());
    // Sizes are stored in twentieths of a pixel, so 550 by 400 becomes 11000 by 8000.
    QCOMPARE(info->frameSize, (swf::Rect{0, width * 20, 0, height * 20}));
    QCOMPARE(info->frameRate, fps);
    QCOMPARE(info->frameCount, frames);
}

void TstSwfGen::cwsInflatesToFwsBody_data()
{
    QTest::addColumn<int>("frames");
    QTest::newRow("one frame") << 1;
    QTest::newRow("500 frames") << 500;
}

void TstSwfGen::cwsInflatesToFwsBody()
{
    QFETCH(int, frames);
    SwfOptions o;
    o.frames = frames;
    const QByteArray fws = makeSwf(o);
    o.compressed = true;
    const QByteArray cws = makeSwf(o);
    // Bytes 3 to 7 hold the version and the 32-bit declared length, which both forms must share.
    QCOMPARE(cws.mid(3, 5), fws.mid(3, 5)); // same version and declared length
    // Compression must shrink a 500-frame movie. A one-frame movie is too small for a gain to be
    // certain, so it is exempt.
    QVERIFY(cws.size() < fws.size() || frames == 1);
    const auto info = readSwfInfo(cws);
    QVERIFY(info);
    // The body that readSwfInfo inflates from the CWS file must equal the FWS file minus its
    // 8-byte header, tag for tag.
    QCOMPARE(info->body, fws.mid(8));
}

void TstSwfGen::tagsFormCompleteMovie_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("frames");
    QTest::newRow("v6 one frame") << 6 << 1;
    QTest::newRow("v10 one frame") << 10 << 1;
    QTest::newRow("v10 animated") << 10 << 24;
}

void TstSwfGen::tagsFormCompleteMovie()
{
    QFETCH(int, version);
    QFETCH(int, frames);
    SwfOptions o;
    o.version = version;
    o.frames = frames;
    // Distinct colours let their bytes be found inside the tag bodies further down.
    o.background = 0x123456;
    o.rectColor = 0xABCDEF;
    const auto info = readSwfInfo(makeSwf(o));
    QVERIFY(info);
    bool ok = false;
    const QList<Tag> tags = readTags(info->body, frameHeaderEnd(info->body), &ok);
    QVERIFY2(ok, "the tags must end with End exactly at the end of the file");
    QList<int> codes;
    for (const Tag& t : tags)
        codes << t.code;
    QList<int> expected;
    if (version >= 8)
        expected << 69; // FileAttributes must come first from version 8 on
    // The background tag (9) and the shape (2) come next. Each frame then adds a placement (26)
    // and a frame end (1), and End (0) closes the list.
    expected << 9 << 2;
    for (int f = 0; f < frames; ++f)
        expected << 26 << 1;
    expected << 0;
    QCOMPARE(codes, expected);
    // The index moves up by one whenever FileAttributes comes first.
    const Tag& bg = tags[version >= 8 ? 1 : 0];
    // The background body is just the three colour bytes, highest first: 0x123456 gives 12 34 56.
    QCOMPARE(bg.body.toHex(), QByteArray("123456"));
    const Tag& shape = tags[version >= 8 ? 2 : 1];
    QVERIFY(shape.body.contains(QByteArray::fromHex("00abcdef"))); // solid fill, colour
    swf::BitReader sr(shape.body);
    // The shape body starts with its 16-bit character id, followed by its bounds rectangle.
    QCOMPARE(sr.readU16(), quint16(1)); // character id
    const swf::Rect bounds = sr.readRect();
    // The rectangle is half the stage each way, in twentieths: a 550x400 stage gives 0 to 5500 by
    // 0 to 4000.
    QCOMPARE(bounds, (swf::Rect{0, o.width * 20 / 2, 0, o.height * 20 / 2}));
}

void TstSwfGen::scriptedMovieReadsAndReports()
{
    SwfOptions o;
    o.frames = 3;
    o.readVariablesFrom = QStringLiteral("file:///tmp/vars.txt");
    o.shownWhen = QStringLiteral("zvsecret=TOP");
    o.reportTo = QStringLiteral("http://127.0.0.1:1/report?v=");
    const auto info = readSwfInfo(makeSwf(o));
    QVERIFY(info);
    bool ok = false;
    const QList<Tag> tags = readTags(info->body, frameHeaderEnd(info->body), &ok);
    QVERIFY(ok);
    // Each frame: the named placement first, then its script, then the frame.
    QList<QByteArray> scripts;
    // Code 12 is the action tag. Each one is checked for a placement just before it and a frame
    // end just after it.
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (tags[i].code != 12)
            continue;
        QCOMPARE(tags[i - 1].code, 26);
        QCOMPARE(tags[i + 1].code, 1);
        QVERIFY(tags[i].body.endsWith('\0')); // the end of the actions
        scripts << tags[i].body;
    }
    // There must be one script for each of the three frames.
    QCOMPARE(scripts.size(), 3);
    // With FileAttributes, background and shape at indices 0 to 2, index 3 is the first placement.
    // Its body ends with the name r and its terminating zero.
    QVERIFY(tags[3].body.endsWith(QByteArray("r", 2))); // the first placement names the rectangle
    // A pattern counted in each script to tell which frames load variables and which do not.
    const QByteArray loadVariables = QByteArray::fromHex("9a0100c0");
    // The first frame reads, every frame shows or hides, the last reports.
    QVERIFY(scripts[0].contains(QByteArrayLiteral("\0file:///tmp/vars.txt\0\0_root\0")));
    QCOMPARE(scripts[0].count(loadVariables), 1);
    QCOMPARE(scripts[1].count(loadVariables), 0);
    QVERIFY(scripts[2].contains(QByteArrayLiteral("http://127.0.0.1:1/report?v=\0")));
    QCOMPARE(scripts[2].count(loadVariables), 1);
    // shownWhen is split at '=' into a variable name and a value. Every frame's script holds both
    // as zero-terminated strings.
    for (const QByteArray& s : scripts) {
        QVERIFY(s.contains(QByteArrayLiteral("zvsecret\0")));
        QVERIFY(s.contains(QByteArrayLiteral("TOP\0")));
        QVERIFY(s.contains(QByteArray::fromHex("1c96050000544f50004923"))); // GetVariable, push "TOP", Equals2, SetProperty
    }
    // Without those fields a movie has no scripts.
    SwfOptions plain;
    // Default options, with none of the script fields set.
    const auto plainInfo = readSwfInfo(makeSwf(plain));
    QVERIFY(plainInfo);
    for (const Tag& t : readTags(plainInfo->body, frameHeaderEnd(plainInfo->body), &ok))
        QVERIFY(t.code != 12);
}

void TstSwfGen::outOfRangeOptionsAreClamped()
{
    SwfOptions o;
    o.version = 3;
    o.width = 0;
    o.height = 100000;
    o.fps = std::numeric_limits<double>::quiet_NaN();
    o.frames = -5;
    const auto info = readSwfInfo(makeSwf(o));
    QVERIFY(info);
    QCOMPARE(info->version, 6);
    // 20 and 160000 are 1 and 8000 pixels in twentieths, so width 0 is raised to 1 and height
    // 100000 is lowered to 8000. The same test shows version 3 raised to 6, a NaN rate replaced by
    // 24 and -5 frames by 1.
    QCOMPARE(info->frameSize, (swf::Rect{0, 20, 0, 8000 * 20}));
    QCOMPARE(info->frameRate, 24.0);
    QCOMPARE(info->frameCount, 1);
}

void TstSwfGen::readSwfInfoRejectsBadInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    SwfOptions o;
    o.compressed = true;
    const QByteArray cws = makeSwf(o);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("html") << QByteArray("<html><body>Not found</body></html>");
    // makeSwf({}) uses default options. Its first 8 bytes are only the signature, version and
    // declared length, with no body.
    QTest::newRow("header only") << makeSwf({}).left(8);
    // Four bytes are cut from the end of the compressed stream.
    QTest::newRow("truncated cws") << cws.left(cws.size() - 4);
    // A CWS header followed by bytes that are not a compressed stream. The explicit size of 22
    // keeps the embedded zero bytes.
    QTest::newRow("cws garbage") << QByteArray("CWS\x0a\x20\0\0\0garbagegarbage", 22);
    // A valid compressed body whose little-endian length field declares 2, less than even the
    // 8-byte header.
    QTest::newRow("cws short length") << QByteArray("CWS\x0a\x02\0\0\0", 8) + cws.mid(8);
}

void TstSwfGen::readSwfInfoRejectsBadInput()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(!readSwfInfo(bytes));
}

void TstSwfGen::commandLineWritesMovie()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("m.swf"));
    QProcess p;
    // ZV_BIN_DIR must name the folder that holds the built zv-swfgen. The colour arguments are
    // given both with and without a leading #.
    p.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zv-swfgen"),
            {QStringLiteral("--cws"), QStringLiteral("--width"), QStringLiteral("320"),
             QStringLiteral("--height"), QStringLiteral("200"), QStringLiteral("--fps"),
             QStringLiteral("30"), QStringLiteral("--bg"), QStringLiteral("000080"),
             QStringLiteral("--rect"), QStringLiteral("#00FF00"), out});
    // Waits ten seconds at most, so a hang fails here rather than stalling the run.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    SwfOptions o;
    o.compressed = true;
    o.width = 320;
    o.height = 200;
    o.fps = 30;
    o.background = 0x000080;
    o.rectColor = 0x00FF00;
    // The program's file must match makeSwf byte for byte for the same options, so each argument
    // has to land on its SwfOptions field.
    QCOMPARE(bytes, makeSwf(o));
}

// Each row must end in exit code 2: no output name, a colour name instead of hex digits, a zero
// width, a non-numeric rate, or two output names.
void TstSwfGen::commandLineRejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no output") << QStringList{};
    QTest::newRow("bad colour") << QStringList{QStringLiteral("--bg"), QStringLiteral("red"), QStringLiteral("x.swf")};
    QTest::newRow("zero width") << QStringList{QStringLiteral("--width"), QStringLiteral("0"), QStringLiteral("x.swf")};
    QTest::newRow("fps text") << QStringList{QStringLiteral("--fps"), QStringLiteral("fast"), QStringLiteral("x.swf")};
    QTest::newRow("two outputs") << QStringList{QStringLiteral("a.swf"), QStringLiteral("b.swf")};
}

void TstSwfGen::commandLineRejectsBadOptions()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QProcess p;
    // Runs in an empty temporary folder, so any file written despite the error, such as x.swf, is
    // caught by the final check.
    p.setWorkingDirectory(dir.path());
    p.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zv-swfgen"), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!p.readAllStandardError().isEmpty());
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // nothing written
}

QTEST_GUILESS_MAIN(TstSwfGen)
#include "tst_swfgen.moc"
