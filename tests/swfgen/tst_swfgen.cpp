#include "tools/swfgen/swfbits.h"
#include "tools/swfgen/swfgen.h"
#include "tools/swfgen/swfinfo.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {

struct Tag {
    int code;
    QByteArray body;
};

// Splits a movie body (after the frame header) into its tags; fails the test
// when a tag runs past the end.
QList<Tag> readTags(const QByteArray& body, qsizetype offset, bool* ok)
{
    QList<Tag> tags;
    swf::BitReader r(body, offset);
    *ok = false;
    while (r.bytePos() < body.size()) {
        const quint16 head = r.readU16();
        const int code = head >> 6;
        quint32 len = head & 0x3F;
        if (len == 0x3F)
            len = r.readU32();
        if (r.overrun() || r.bytePos() + qsizetype(len) > body.size())
            return tags;
        tags.append({code, body.mid(r.bytePos(), len)});
        for (quint32 i = 0; i < len; ++i)
            r.readU8();
        if (code == 0) {
            *ok = r.bytePos() == body.size(); // End closes the file exactly
            return tags;
        }
    }
    return tags;
}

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
    void avm1LoadsOnFirstFrame_data();
    void avm1LoadsOnFirstFrame();
    void avm2LoadsInOneScript_data();
    void avm2LoadsInOneScript();
    void readSwfInfoRejectsBadInput_data();
    void readSwfInfoRejectsBadInput();
    void commandLineWritesMovie();
    void commandLineRejectsBadOptions_data();
    void commandLineRejectsBadOptions();
};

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
    const int nbits = std::max({swf::signedBits(xMin), swf::signedBits(xMax),
                                swf::signedBits(yMin), swf::signedBits(yMax)});
    QCOMPARE(bytes.size(), (5 + 4 * nbits + 7) / 8 + 1);
    QCOMPARE(int(quint8(bytes[0]) >> 3), nbits);
    swf::BitReader r(bytes);
    QCOMPARE(r.readRect(), rect);
    QCOMPARE(r.readU8(), quint8(0xAB));
    QVERIFY(!r.overrun());
}

void TstSwfGen::bitFieldsPackMostSignificantFirst()
{
    // The classic 550x400 stage header: NBits 15, 0, 11000, 0, 8000.
    swf::BitWriter w;
    w.writeRect({0, 11000, 0, 8000});
    QCOMPARE(w.data().toHex(), QByteArray("7800055f00000fa000"));
}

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
    QCOMPARE(file.left(3), compressed ? QByteArray("CWS") : QByteArray("FWS"));
    QCOMPARE(int(quint8(file[3])), version);
    const auto info = readSwfInfo(file);
    QVERIFY(info);
    QCOMPARE(info->version, version);
    // The declared length is always the uncompressed one, header included.
    QCOMPARE(qsizetype(info->fileLength), 8 + info->body.size());
    if (!compressed)
        QCOMPARE(qsizetype(info->fileLength), file.size());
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
    QCOMPARE(cws.mid(3, 5), fws.mid(3, 5)); // same version and declared length
    QVERIFY(cws.size() < fws.size() || frames == 1);
    const auto info = readSwfInfo(cws);
    QVERIFY(info);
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
    expected << 9 << 2;
    for (int f = 0; f < frames; ++f)
        expected << 26 << 1;
    expected << 0;
    QCOMPARE(codes, expected);
    const Tag& bg = tags[version >= 8 ? 1 : 0];
    QCOMPARE(bg.body.toHex(), QByteArray("123456"));
    const Tag& shape = tags[version >= 8 ? 2 : 1];
    QVERIFY(shape.body.contains(QByteArray::fromHex("00abcdef"))); // solid fill, colour
    swf::BitReader sr(shape.body);
    QCOMPARE(sr.readU16(), quint16(1)); // character id
    const swf::Rect bounds = sr.readRect();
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
    for (qsizetype i = 0; i < tags.size(); ++i) {
        if (tags[i].code != 12)
            continue;
        QCOMPARE(tags[i - 1].code, 26);
        QCOMPARE(tags[i + 1].code, 1);
        QVERIFY(tags[i].body.endsWith('\0')); // the end of the actions
        scripts << tags[i].body;
    }
    QCOMPARE(scripts.size(), 3);
    QVERIFY(tags[3].body.endsWith(QByteArray("r", 2))); // the first placement names the rectangle
    const QByteArray loadVariables = QByteArray::fromHex("9a0100c0");
    // The first frame reads, every frame shows or hides, the last reports.
    QVERIFY(scripts[0].contains(QByteArrayLiteral("\0file:///tmp/vars.txt\0\0_root\0")));
    QCOMPARE(scripts[0].count(loadVariables), 1);
    QCOMPARE(scripts[1].count(loadVariables), 0);
    QVERIFY(scripts[2].contains(QByteArrayLiteral("http://127.0.0.1:1/report?v=\0")));
    QCOMPARE(scripts[2].count(loadVariables), 1);
    for (const QByteArray& s : scripts) {
        QVERIFY(s.contains(QByteArrayLiteral("zvsecret\0")));
        QVERIFY(s.contains(QByteArrayLiteral("TOP\0")));
        QVERIFY(s.contains(QByteArray::fromHex("1c96050000544f50004923"))); // GetVariable, push "TOP", Equals2, SetProperty
    }
    // Without those fields a movie has no scripts.
    SwfOptions plain;
    const auto plainInfo = readSwfInfo(makeSwf(plain));
    QVERIFY(plainInfo);
    for (const Tag& t : readTags(plainInfo->body, frameHeaderEnd(plainInfo->body), &ok))
        QVERIFY(t.code != 12);
}

namespace {

// The action records of a DoAction body: code and body, until ActionEndFlag.
QList<QPair<int, QByteArray>> actionRecords(const QByteArray& actions, bool* ok)
{
    QList<QPair<int, QByteArray>> records;
    *ok = false;
    qsizetype at = 0;
    while (at < actions.size()) {
        const int code = quint8(actions.at(at++));
        if (code == 0) {
            *ok = at == actions.size();
            return records;
        }
        QByteArray body;
        if (code >= 0x80) {
            if (at + 2 > actions.size())
                return records;
            const int length = quint8(actions.at(at)) | (quint8(actions.at(at + 1)) << 8);
            at += 2;
            if (at + length > actions.size())
                return records;
            body = actions.mid(at, length);
            at += length;
        }
        records.append({code, body});
    }
    return records;
}

QList<Tag> movieTags(const SwfOptions& o, int* version = nullptr)
{
    const auto info = readSwfInfo(makeSwf(o));
    if (!info)
        return {};
    if (version)
        *version = info->version;
    bool ok = false;
    QList<Tag> tags = readTags(info->body, frameHeaderEnd(info->body), &ok);
    return ok ? tags : QList<Tag>{};
}

QByteArray pushedString(const QString& s)
{
    return QByteArray(1, '\0') + s.toUtf8() + '\0';
}

} // namespace

// Each ActionScript 2 load kind is one call on the first frame, with the
// address pushed as it was given; the later frames load nothing.
void TstSwfGen::avm1LoadsOnFirstFrame_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("call");     // the action that makes the request
    QTest::addColumn<QString>("className");  // the object it is called on ("" for none)
    QTest::addColumn<QString>("method");
    QTest::newRow("loadMovie") << int(LoadKind::LoadMovie) << QByteArray::fromHex("9a010000") << "" << "";
    QTest::newRow("loadVariables") << int(LoadKind::LoadVariables) << QByteArray::fromHex("9a0100c0") << "" << "";
    QTest::newRow("XML") << int(LoadKind::Xml) << QByteArray::fromHex("52") << "XML" << "load";
    QTest::newRow("LoadVars") << int(LoadKind::LoadVars) << QByteArray::fromHex("52") << "LoadVars" << "load";
    QTest::newRow("MovieClipLoader") << int(LoadKind::MovieClipLoader) << QByteArray::fromHex("52")
                                     << "MovieClipLoader" << "loadClip";
    QTest::newRow("Sound") << int(LoadKind::Sound) << QByteArray::fromHex("52") << "Sound" << "loadSound";
    QTest::newRow("LoadVars by POST") << int(LoadKind::LoadVarsPost) << QByteArray::fromHex("52") << "LoadVars"
                                      << "sendAndLoad";
}

void TstSwfGen::avm1LoadsOnFirstFrame()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, call);
    QFETCH(QString, className);
    QFETCH(QString, method);
    SwfOptions o;
    o.frames = 2;
    const QString url = QStringLiteral("http://127.0.0.1:1/dir/file?x=1");
    o.loads = {RuntimeLoad{LoadKind(kind), url}};
    const QList<Tag> tags = movieTags(o);
    QList<QByteArray> scripts;
    for (const Tag& t : tags) {
        QVERIFY2(t.code != 82, "an ActionScript 2 movie has no ABC");
        if (t.code == 12)
            scripts << t.body;
    }
    QCOMPARE(scripts.size(), 2);
    bool ok = false;
    const QList<QPair<int, QByteArray>> first = actionRecords(scripts[0], &ok);
    QVERIFY(ok);
    // The address is pushed, then (for an object) the class is made, and the
    // call comes last but for the Pop of its result.
    qsizetype urlAt = -1, classAt = -1, callAt = -1;
    for (qsizetype i = 0; i < first.size(); ++i) {
        const QByteArray whole = QByteArray(1, char(first[i].first)) + char(first[i].second.size() & 0xFF)
            + char(first[i].second.size() >> 8) + first[i].second;
        if (first[i].first == 0x96 && first[i].second.contains(pushedString(url)))
            urlAt = i;
        if (!className.isEmpty() && first[i].first == 0x96 && first[i].second == pushedString(className))
            classAt = i;
        if ((call.size() == 1 && first[i].first == quint8(call[0])) || whole == call)
            callAt = i;
    }
    QVERIFY(urlAt >= 0);
    QVERIFY(callAt > urlAt);
    if (!className.isEmpty()) {
        QVERIFY(classAt >= 0 && classAt < urlAt);
        QCOMPARE(first[classAt + 1].first, 0x40); // NewObject
        QCOMPARE(first[callAt - 1].second, pushedString(method));
        QCOMPARE(first[callAt + 1].first, 0x17); // Pop
    }
    QVERIFY(!scripts[1].contains(url.toUtf8())); // loaded once, on the first frame
}

// The ActionScript 3 kinds make an AVM2 movie: FileAttributes says so, and one
// DoABC on the first frame, run at once, names each loader class and address.
void TstSwfGen::avm2LoadsInOneScript_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("className");
    QTest::newRow("Loader") << int(LoadKind::Loader) << "flash.display" << "Loader";
    QTest::newRow("URLLoader") << int(LoadKind::UrlLoader) << "flash.net" << "URLLoader";
}

void TstSwfGen::avm2LoadsInOneScript()
{
    QFETCH(int, kind);
    QFETCH(QString, package);
    QFETCH(QString, className);
    SwfOptions o;
    o.version = 6; // raised: ActionScript 3 needs 9
    o.readVariablesFrom = QStringLiteral("ignored.txt");
    o.loads = {RuntimeLoad{LoadKind(kind), QStringLiteral("child.swf")},
               RuntimeLoad{LoadKind(kind), QStringLiteral("http://127.0.0.1:1/second.bin")}};
    int version = 0;
    const QList<Tag> tags = movieTags(o, &version);
    QVERIFY(!tags.isEmpty());
    QCOMPARE(version, 9);
    QCOMPARE(tags[0].code, 69);
    QCOMPARE(quint8(tags[0].body[0]) & 0x08, 0x08);
    QList<QByteArray> abcs;
    for (const Tag& t : tags) {
        QVERIFY2(t.code != 12, "an ActionScript 3 movie has no ActionScript 2");
        if (t.code == 82)
            abcs << t.body;
    }
    QCOMPARE(abcs.size(), 1);
    const QByteArray& body = abcs[0];
    QCOMPARE(body.left(4), QByteArray(4, '\0')); // not lazy: the script runs as the movie starts
    const qsizetype abcAt = body.indexOf('\0', 4) + 1;
    QCOMPARE(body.mid(abcAt, 4), QByteArray::fromHex("10002e00")); // ABC 46.16
    for (const QString& s : {package, className, QStringLiteral("flash.net"), QStringLiteral("URLRequest"),
                             QStringLiteral("load"), QStringLiteral("child.swf"),
                             QStringLiteral("http://127.0.0.1:1/second.bin")}) {
        const QByteArray utf8 = s.toUtf8();
        QVERIFY2(body.contains(char(utf8.size()) + utf8), qPrintable(s)); // a u30 length, then the text
    }
    // Two loads: two constructions of the loader and two calls of load().
    QCOMPARE(body.count(QByteArray::fromHex("4f")) >= 2, true);
    QVERIFY(body.endsWith(QByteArray::fromHex("470000"))); // returnvoid, no exceptions, no traits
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
    QTest::newRow("header only") << makeSwf({}).left(8);
    QTest::newRow("truncated cws") << cws.left(cws.size() - 4);
    QTest::newRow("cws garbage") << QByteArray("CWS\x0a\x20\0\0\0garbagegarbage", 22);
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
    p.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zv-swfgen"),
            {QStringLiteral("--cws"), QStringLiteral("--width"), QStringLiteral("320"),
             QStringLiteral("--height"), QStringLiteral("200"), QStringLiteral("--fps"),
             QStringLiteral("30"), QStringLiteral("--bg"), QStringLiteral("000080"),
             QStringLiteral("--rect"), QStringLiteral("#00FF00"), QStringLiteral("--load"),
             QStringLiteral("xml=data/a.xml?x=1"), QStringLiteral("--load"), QStringLiteral("loadMovie=child.swf"), out});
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
    o.loads = {RuntimeLoad{LoadKind::Xml, QStringLiteral("data/a.xml?x=1")},
               RuntimeLoad{LoadKind::LoadMovie, QStringLiteral("child.swf")}};
    QCOMPARE(bytes, makeSwf(o));
}

void TstSwfGen::commandLineRejectsBadOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no output") << QStringList{};
    QTest::newRow("bad colour") << QStringList{QStringLiteral("--bg"), QStringLiteral("red"), QStringLiteral("x.swf")};
    QTest::newRow("zero width") << QStringList{QStringLiteral("--width"), QStringLiteral("0"), QStringLiteral("x.swf")};
    QTest::newRow("fps text") << QStringList{QStringLiteral("--fps"), QStringLiteral("fast"), QStringLiteral("x.swf")};
    QTest::newRow("two outputs") << QStringList{QStringLiteral("a.swf"), QStringLiteral("b.swf")};
    QTest::newRow("unknown load kind") << QStringList{QStringLiteral("--load"), QStringLiteral("fetch=a.txt"),
                                                      QStringLiteral("x.swf")};
    QTest::newRow("load without url") << QStringList{QStringLiteral("--load"), QStringLiteral("xml="),
                                                     QStringLiteral("x.swf")};
}

void TstSwfGen::commandLineRejectsBadOptions()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QProcess p;
    p.setWorkingDirectory(dir.path());
    p.start(qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zv-swfgen"), args);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(!p.readAllStandardError().isEmpty());
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty()); // nothing written
}

QTEST_GUILESS_MAIN(TstSwfGen)
#include "tst_swfgen.moc"
