/*
 * Runs the page scan against in-memory documents and checks what it tells the view. Each test
 * builds a StaticDocument from markup, sometimes wrapped in CopyingDocument or FailingDocument. It
 * then calls scanDocument, candidateFragment or scanBrowserWindow and compares the RecordingView's
 * rows and ordered call log, and the row counter passed by reference. For the window scan it also
 * checks whether the shared window pointer was released. Timing and peak-memory tests bound the
 * cost of deep or nested markup, and FixedClock makes the clock-stamped row names predictable.
 */
#include "fakes/fixedclock.h"
#include "fakes/copyingdocument.h"
#include "fakes/failingdocument.h"
#include "platform/htmldocument/staticdocument.h"
#include "library/scan/pagescan.h"
#include "zorvane/common/runtimeerror.h"
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTest>

#include <sys/resource.h>

using namespace zv;
using namespace Qt::StringLiterals;

namespace {

const QString page = u"http://host/dir/page.html?x=1"_s;

// The scan's view as a log of what it was told, in order, plus the rows.
class RecordingView : public ScanView {
public:
    struct Row {
        QString name;
        QString url;
    };
    // One entry per call, named after the call and its argument, such as "max:4" or "row:" plus
    // the row name; tests compare the whole list to pin the order of calls.
    QStringList log;
    QList<Row> rows;
    // Starts as a marker text so a test can tell whether the scan set it, even to an empty string.
    QString panel1 = u"(not set)"_s;
    bool progressVisible = false;
    int progressMax = 0;
    int progressValue = 0;
    // Tests use this hook to look at outside state at the moment a given call happens.
    std::function<void(const QString&)> onCall; // sees each call as it is logged

    void clearRows() override { rows.clear(); note(u"clearRows"_s); }
    void setPanel1(const QString& text) override { panel1 = text; note(u"panel1:"_s + text); }
    void showProgress() override { progressVisible = true; note(u"showProgress"_s); }
    void setProgressMax(int max) override { progressMax = max; note(u"max:%1"_s.arg(max)); }
    void setProgress(int value) override
    {
        // Fails the running test if progress falls outside 0..progressMax, so the scan must set
        // the maximum before reporting any progress.
        QVERIFY(value >= 0 && value <= progressMax);
        progressValue = value;
        note(u"progress:%1"_s.arg(value));
    }
    void hideProgress() override { progressVisible = false; note(u"hideProgress"_s); }
    void addRow(const QString& name, const QString& url) override
    {
        rows.append({name, url});
        note(u"row:"_s + name);
    }
    // Counts every row, including any a test seeded before the scan.
    int rowCount() const override { return int(rows.size()); }
    void redraw() override { note(u"redraw"_s); }

    QStringList urls() const
    {
        QStringList list;
        for (const Row& row : rows)
            list.append(row.url);
        return list;
    }
    QStringList names() const
    {
        QStringList list;
        for (const Row& row : rows)
            list.append(row.name);
        return list;
    }

private:
    // Appends to the log before calling the hook, so the hook runs with this call already logged.
    void note(const QString& entry)
    {
        log.append(entry);
        if (onCall)
            onCall(entry);
    }
};

using test::FailingDocument;
using test::CopyingDocument;

// Runs a full scan with a fresh view and default clock and returns only the row addresses, in row
// order; the counter is discarded.
QStringList scannedUrls(const Document& doc)
{
    RecordingView view;
    test::FixedClock clock;
    qint32 count = 0;
    scanDocument(doc, view, clock, count);
    return view.urls();
}

// A browser window that serves one document.
class OneDocumentWindow : public BrowserWindow {
public:
    // A null document is allowed; locationUrl then gives an empty string and document() gives
    // null.
    explicit OneDocumentWindow(std::shared_ptr<Document> doc) : m_doc(std::move(doc)) {}
    QString fullName() const override { return u"/usr/lib/zorvane/iexplore"_s; }
    WindowHandle hwnd() const override { return 42; }
    QString locationUrl() const override { return m_doc ? m_doc->location() : QString(); }
    std::shared_ptr<Document> document() const override
    {
        ++documentReads;
        return m_doc;
    }
    // Counts calls to document() so a test can check the scan fetched the document exactly once;
    // mutable because document() is const.
    mutable int documentReads = 0;

private:
    std::shared_ptr<Document> m_doc;
};

// The peak resident set of this process so far.
long peakResidentKiB()
{
    // ru_maxrss is a high-water mark, so the difference between two readings shows only growth
    // beyond the earlier peak; callers treat it as KiB.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QByteArray gbk(const QString& text)
{
    // Gives GBK bytes rather than UTF-8, so the document has to take its charset from the content
    // type or a meta tag to decode them.
    QStringEncoder encoder("GBK");
    return encoder.encode(text);
}

} // namespace

// Each name_data slot fills a table that QtTest runs the matching slot over, one row at a time;
// the slots without a _data partner run once.
class TstPageScan : public QObject {
    Q_OBJECT

private slots:
    void fixturePages_data();
    void fixturePages();
    void fragments_data();
    void fragments();
    void readInPlaceAsThroughCopies_data();
    void readInPlaceAsThroughCopies();
    void deepNesting_data();
    void deepNesting();
    void nestedObjectsInLinearTime_data();
    void nestedObjectsInLinearTime();
    void gbkPage_data();
    void gbkPage();
    void rowNamesFromTheClock();
    void clockReadForEachRow();
    void stepsInOrder();
    void counterReset();
    void errorStopsTheScan();
    void errorReadingTheLength();
    void windowScanReleasesBeforeHidingTheBar();
    void windowScanWithoutWindowDoesNothing();
    void windowWithoutDocumentIsAnError();
};

void TstPageScan::fixturePages_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("urls");

    // An empty expected list means the scan must add no rows at all.
    QTest::newRow("no element") << u"<p>No movies <b>here</b>.</p>"_s << QStringList();
    QTest::newRow("EMBED only") << u"<embed src=\"intro.swf\" width=100>"_s << QStringList{u"http://host/dir/intro.swf"_s};
    QTest::newRow("EMBED root-relative")
        << u"<embed src=\"/swf/a.swf\">"_s << QStringList{u"http://host/swf/a.swf"_s};
    QTest::newRow("OBJECT with a movie parameter")
        << u"<object classid=\"clsid:D27CDB6E\"><param name=\"movie\" value=\"m.swf\"></object>"_s
        << QStringList{u"http://host/dir/m.swf"_s};
    QTest::newRow("OBJECT with MOVIE in capitals, apostrophes")
        << u"<OBJECT><PARAM NAME='MOVIE' VALUE='M.SWF'></OBJECT>"_s << QStringList{u"http://host/dir/M.SWF"_s};
    // The OBJECT's fragment keeps its nested EMBED unchanged, and that EMBED's src is the address
    // it carries, so the OBJECT's row names e.swf instead of p.swf; the EMBED then adds its own
    // row.
    QTest::newRow("OBJECT with a nested EMBED: two rows, same address")
        << u"<object><param name=\"movie\" value=\"p.swf\"><embed src=\"e.swf\" quality=high></object>"_s
        << QStringList{u"http://host/dir/e.swf"_s, u"http://host/dir/e.swf"_s};
    // An EMBED is chosen by its address, not its type attribute: the .avi with a Flash type gives
    // no row, while the addresses holding flash or shockwave below do.
    QTest::newRow("non-Flash EMBED") << u"<embed src=\"song.mp3\"><embed src=\"clip.avi\" type=\"application/x-shockwave-flash\">"_s
                                     << QStringList();
    QTest::newRow("EMBED named by FLASH or SHOCKWAVE")
        << u"<embed src=\"get.php?id=flash1\"><embed src=\"shockwave/x.dcr\">"_s
        << QStringList{u"http://host/dir/get.php?id=flash1"_s, u"http://host/dir/shockwave/x.dcr"_s};
    // The data attribute is not read; an OBJECT is listed only through a movie parameter.
    QTest::newRow("OBJECT without MOVIE")
        << u"<object data=\"a.swf\" type=\"application/x-shockwave-flash\"><param name=\"quality\" value=\"high\"></object>"_s
        << QStringList();
    // The value has to come after the movie name inside the parameter; written before it, no row
    // results.
    QTest::newRow("OBJECT with MOVIE but no VALUE after it")
        << u"<object><param value=\"a.swf\" name=\"movie\"></object>"_s << QStringList();
    // Content inside IFRAME and FRAMESET gives no rows; only the EMBED outside them is listed.
    QTest::newRow("frame not entered")
        << u"<iframe src=\"inner.html\"><embed src=\"no.swf\"></iframe><embed src=\"yes.swf\">"_s
        << QStringList{u"http://host/dir/yes.swf"_s};
    QTest::newRow("frameset not entered")
        << u"<frameset><frame src=\"movie.swf\"><noframes><embed src=\"no.swf\"></noframes></frameset>"_s
        << QStringList();
    // Scripts are not run, so markup they would write never reaches the scanned document.
    QTest::newRow("script-inserted EMBED is not in the static document")
        << u"<script>document.write('<embed src=\"s.swf\">');</script><div id=\"m\"></div>"_s << QStringList();
    QTest::newRow("EMBED with an empty src") << u"<embed src=\"\" type=\"application/x-shockwave-flash\">"_s << QStringList();
    QTest::newRow("EMBED without src") << u"<embed flashvars=\"a.swf\">"_s << QStringList();
    // OBJECT markup comes back serialized, so its & reads as &amp; and the scan decodes it once to
    // get the address.
    QTest::newRow("escaped address in OBJECT markup")
        << u"<object><param name=\"movie\" value=\"m.swf?a=1&amp;b=2\"></object>"_s
        << QStringList{u"http://host/dir/m.swf?a=1&b=2"_s};
    QTest::newRow("quote in OBJECT markup")
        << u"<object><param name=\"movie\" value='q\"x.swf'></object>"_s << QStringList{u"http://host/dir/q\"x.swf"_s};
    QTest::newRow("nested EMBED escaped inside OBJECT, raw on its own")
        << u"<object><embed src=\"e.swf?a=1&amp;b=2\"></object>"_s
        << QStringList{u"http://host/dir/e.swf?a=1&b=2"_s, u"http://host/dir/e.swf?a=1&b=2"_s};
    // The parser already turned &amp;amp; into &amp; in the src value, so the scan must not decode
    // it a second time.
    QTest::newRow("EMBED src is not decoded twice")
        << u"<embed src=\"e.swf?a=1&amp;amp;b=2\">"_s << QStringList{u"http://host/dir/e.swf?a=1&amp;b=2"_s};
    // A base href changes the resolution base: a relative source joins the base path, and a
    // root-relative one goes to the base host's root.
    QTest::newRow("base href")
        << u"<base href=\"http://cdn.example/m/\"><embed src=\"a.swf\"><embed src=\"/b.swf\">"_s
        << QStringList{u"http://cdn.example/m/a.swf"_s, u"http://cdn.example/b.swf"_s};
    // A network-path source takes the page's http scheme, while an https address stays as written.
    QTest::newRow("https and network-path movies")
        << u"<embed src=\"https://s.example/a.swf\"><embed src=\"//cdn.example/b.swf\">"_s
        << QStringList{u"https://s.example/a.swf"_s, u"http://cdn.example/b.swf"_s};
    QTest::newRow("EMBED address with blanks")
        << u"<embed src=\"game1/hangman game.swf\">"_s << QStringList{u"http://host/dir/game1/hangman game.swf"_s};
    QTest::newRow("EMBED address with blanks and apostrophes")
        << u"<embed src=\"it's a game.swf\"><embed src='say \"hi\" now.swf'>"_s
        << QStringList{u"http://host/dir/it's a game.swf"_s, u"http://host/dir/say \"hi\" now.swf"_s};
    QTest::newRow("base href at the site root")
        << u"<base href=\"/\"><embed src=\"movies/a.swf\">"_s << QStringList{u"http://host/movies/a.swf"_s};
    // A file: base on an http page is not used, so the source still resolves against the page
    // itself.
    QTest::newRow("file base on a web page is ignored")
        << u"<base href=\"file:///etc/\"><embed src=\"passwd#.swf\">"_s << QStringList{u"http://host/dir/passwd#.swf"_s};
    QTest::newRow("absolute file address listed as written")
        << u"<embed src=\"file:///etc/passwd#.swf\">"_s << QStringList{u"file:///etc/passwd#.swf"_s};
    QTest::newRow("three movies in document order")
        << u"<embed src=\"1.swf\"><div><object><param name=\"movie\" value=\"2.swf\"></object></div><embed src=\"3.swf\">"_s
        << QStringList{u"http://host/dir/1.swf"_s, u"http://host/dir/2.swf"_s, u"http://host/dir/3.swf"_s};
}

void TstPageScan::fixturePages()
{
    QFETCH(QString, body);
    QFETCH(QStringList, urls);
    // Wraps each body in a complete page so that head elements precede the tested markup.
    const QByteArray bytes = "<!DOCTYPE html><html><head><title>t</title></head><body>" + body.toUtf8() + "</body></html>";
    const StaticDocument doc(bytes, page);
    RecordingView view;
    test::FixedClock clock;
    qint32 count = 0;
    scanDocument(doc, view, clock, count);

    QCOMPARE(view.urls(), urls);
    // The counter ends equal to the number of rows added by this scan.
    QCOMPARE(count, qint32(urls.size()));
    // After a finished scan the bar is hidden and its value has been set back to 0.
    QVERIFY(!view.progressVisible);
    QCOMPARE(view.progressValue, 0);
    // The panel shows one message when no rows were found and another that carries the row count.
    QCOMPARE(view.panel1, urls.isEmpty() ? u"没有找到Flash文件地址"_s : u"找到%1个Flash文件地址"_s.arg(urls.size()));
    QCOMPARE(view.log.last(), u"redraw"_s);
}

// The fragment each element contributes, straight from the document.
void TstPageScan::fragments_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<bool>("escaped");

    // A movie parameter comes back with value= rewritten as src= and an extra blank before it,
    // with the name kept as written; it is marked escaped because it is taken from serialized
    // markup.
    QTest::newRow("movie parameter rewritten")
        << u"<object><param name=\"Movie\" value=\"a.swf\"></object>"_s << u"OBJECT"_s
        << u"<param name=\"Movie\"  src=\"a.swf\">"_s << true;
    QTest::newRow("nested embed kept as is")
        << u"<object><param name=\"movie\" value=\"a.swf\"><embed src=\"b.swf\"></object>"_s << u"OBJECT"_s
        << u"<param name=\"movie\" value=\"a.swf\"><embed src=\"b.swf\">"_s << true;
    // An EMBED fragment is rebuilt from its src. The value is trimmed of white space,
    // double-quoted by default, single-quoted when it holds a double quote, and left bare when it
    // holds both. Elements that give no candidate yield a null string.
    QTest::newRow("embed") << u"<embed src='x y.swf'>"_s << u"EMBED"_s << u"src=\"x y.swf\">"_s << false;
    QTest::newRow("embed holding a double quote")
        << u"<embed src='x\"y.swf'>"_s << u"EMBED"_s << u"src='x\"y.swf'>"_s << false;
    QTest::newRow("embed holding both quotes")
        << u"<embed src=\"x&quot;y'z.swf\">"_s << u"EMBED"_s << u"src=x\"y'z.swf>"_s << false;
    QTest::newRow("embed with white space around") << u"<embed src=' \n a.swf\t '>"_s << u"EMBED"_s
                                                    << u"src=\"a.swf\">"_s << false;
    QTest::newRow("embed with an empty src") << u"<embed src=''>"_s << u"EMBED"_s << u"src=\"\">"_s << false;
    QTest::newRow("object without movie") << u"<object><param name=\"q\"></object>"_s << u"OBJECT"_s << QString() << false;
    QTest::newRow("other element") << u"<img src=\"a.swf\">"_s << u"IMG"_s << QString() << false;
}

void TstPageScan::fragments()
{
    QFETCH(QString, body);
    QFETCH(QString, tag);
    QFETCH(QString, fragment);
    QFETCH(bool, escaped);
    const StaticDocument doc(("<body>" + body + "</body>").toUtf8(), page);
    // Picks the first element whose upper-case tag name matches; it stays -1 if there is none,
    // which fails the check below.
    int index = -1;
    for (int i = 0; i < doc.allLength(); ++i) {
        if (doc.tagName(i) == tag) {
            index = i;
            break;
        }
    }
    QVERIFY(index >= 0);
    const ScanFragment got = candidateFragment(doc, index);
    QCOMPARE(got.text, fragment);
    QCOMPARE(got.escaped, escaped);
}

// OBJECT markup searched in place in the whole page's text gives the rows
// that searching a copy of each OBJECT's markup gives.
void TstPageScan::readInPlaceAsThroughCopies_data()
{
    QTest::addColumn<QString>("body");
    // The bodies put loose "src", "movie" and "value" text inside OBJECT content, where an
    // in-place search could mistake it for attributes; the last four nest 30 to 40 OBJECTs around
    // such decoys.
    const QStringList bodies{
        u"<object><param name=\"movie\" value=\"a.swf\"></object>"_s,
        u"<object><param name=\"movie\" value=\"a.swf\"><object><param name=\"movie\" value=\"b.swf\"></object></object>"_s,
        u"<object><object><param name=\"movie\" value=\"deep.swf\"></object></object>"_s,
        u"<object><p>src src src</p><param name=\"movie\" value=\"a.swf\"></object>"_s,
        u"<object><p>srcsrc=</p><param name=\"movie\" value=\"a.swf\"></object>"_s,
        u"<object><p>SRC    </p><param name=\"movie\" value=\"a.swf\"></object>"_s,
        u"<object><p>src=   </p><param name=\"movie\" value=\"a.swf\"></object>"_s,
        u"<object><p>movie src =</p><param name=\"x\" value=\"a.swf\"></object>"_s,
        u"<object><p>movie value</p></object><object><p>movie value=flash</p></object>"_s,
        u"<object><p>movie value = x.swf</p></object>"_s,
        u"<object><p>movie value= 'unterminated.swf</p></object>"_s,
        u"<object><p>flash movie valuevalue</p></object>"_s,
        u"<object><embed src=\"e.swf\"><p>movie value=x.swf</p></object>"_s,
        u"<object><p>embed</p><param name=\"movie\" value=\"a.swf?a=1&amp;b=2\"></object>"_s,
        u"<object>   <param name=\"movie\" value=\"a.swf\">   </object>"_s,
        u"<object><param name=\"movie\" value=\"Flash\"></object>"_s,
        u"<object><param name=\"movie\" value=\"\"><embed src=\"n.swf\"></object>"_s,
        u"<object><template><param name=\"movie\" value=\"t.swf\"></template><param name=\"movie\" value=\"o.swf\"></object>"_s,
        u"<object><svg><foreignObject><param name=\"movie\" value=\"s.swf\"></foreignObject></svg></object>"_s,
        u"<object><script>var src='x.swf' </script><param name=\"movie\" value=\"a.swf\"></object>"_s,
        u"<object><param name=\"movie\" value=\"中文.swf\"><param name=\"b\" value=\"😀\"></object>"_s,
        // Nested OBJECTs, searched once for all of them.
        u"<object>srcx "_s.repeated(40) + u"<embed src=\"deep.swf\">"_s + u"</object>"_s.repeated(40),
        u"<object>src "_s.repeated(40) + u"<param name=\"movie\" value=\"deep.swf\">"_s + u"</object> src"_s.repeated(40),
        u"<object><p>src='</p>"_s.repeated(30) + u"<embed src=\"q.swf\">"_s + u"</object>"_s.repeated(30),
        u"<object><p>movie src</p>"_s.repeated(30) + u"<param name=\"x\" value = \"v.swf\">"_s + u"</object>"_s.repeated(30),
    };
    // Each row is named after the first 60 characters of its body.
    for (const QString& body : bodies)
        QTest::newRow(qPrintable(body.left(60))) << body;
}

void TstPageScan::readInPlaceAsThroughCopies()
{
    QFETCH(QString, body);
    const StaticDocument doc(("<body>" + body + "</body>").toUtf8(), page);
    const CopyingDocument copies(doc);
    // Scanning the document directly and through copies must give the same rows in the same order.
    QCOMPARE(scannedUrls(doc), scannedUrls(copies));
    for (int i = 0; i < doc.allLength(); ++i) {
        // Every element must offer a slice of markup, and its text must equal that element's
        // innerHTML exactly.
        const std::optional<MarkupSlice> slice = doc.innerMarkup(i);
        QVERIFY(slice);
        QCOMPARE(slice->view().toString(), doc.innerHTML(i));
    }
}

// Pages nested far deeper than any real one: listed, without exhausting the
// call stack in the parser, the serializer or the walks.
void TstPageScan::deepNesting_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("rows");
    QTest::newRow("1,000,000 SPANs after an EMBED")
        << QByteArray("<embed src=\"a.swf\">") + QByteArray("<span>").repeated(1000000) << 1;
    QTest::newRow("100,000 SPANs inside an OBJECT")
        << QByteArray("<object><param name=\"movie\" value=\"x.swf\">") + QByteArray("<span>").repeated(100000)
               + QByteArray("<embed src=\"in.swf\">") + "</object>"
        << 2; // the OBJECT gives its nested EMBED's address, and the EMBED itself
    QTest::newRow("20,000 DIVs inside an OBJECT")
        << QByteArray("<object><param name=\"movie\" value=\"x.swf\">") + QByteArray("<div>").repeated(20000) + "</object>"
        << 1;
    QTest::newRow("100,000 SPANs, closed") << QByteArray("<span>").repeated(100000) + QByteArray("<embed src=\"a.swf\">")
            + QByteArray("</span>").repeated(100000)
                                           << 1;
}

void TstPageScan::deepNesting()
{
    QFETCH(QByteArray, body);
    QFETCH(int, rows);
    // Taken before the document exists, so the growth measured below covers parsing, scanning and
    // teardown.
    const long peakBefore = peakResidentKiB();
    QElapsedTimer clock;
    clock.start();
    {
        const StaticDocument doc("<body>" + body + "</body>", page);
        QCOMPARE(scannedUrls(doc).size(), rows);
        // Element 0 is the root, whose inner markup holds the whole page, so serializing it has to
        // reach the deepest content.
        QVERIFY(doc.innerHTML(0).contains(u".swf"_s));
    }
    const qint64 elapsed = clock.elapsed();
    const long grown = peakResidentKiB() - peakBefore;
    qInfo("%lld ms, peak resident set grew by %ld KiB", elapsed, grown);
    // Limits are 20 seconds and 512 MiB of peak growth, given here as 512 * 1024 KiB.
    QVERIFY2(elapsed < 20000, qPrintable(QString::number(elapsed)));
    QVERIFY2(grown < 512 * 1024, qPrintable(QString::number(grown)));
}

// OBJECTs nested in each other, each with its own movie: every OBJECT's
// markup holds all the ones inside it, yet the scan reads the page once.
void TstPageScan::nestedObjectsInLinearTime_data()
{
    QTest::addColumn<int>("depth");
    QTest::newRow("1,000") << 1000;
    QTest::newRow("3,000") << 3000;
    QTest::newRow("10,000") << 10000;
}

void TstPageScan::nestedObjectsInLinearTime()
{
    QFETCH(int, depth);
    // For depth 3 this is three OBJECT-plus-param openings followed by three closings, so each
    // OBJECT's markup holds every OBJECT inside it; one row per OBJECT is expected, each naming
    // m.swf.
    const QByteArray body = QByteArray("<object><param name=\"movie\" value=\"m.swf\">").repeated(depth)
        + QByteArray("</object>").repeated(depth);
    QElapsedTimer clock;
    clock.start();
    const StaticDocument doc("<body>" + body + "</body>", page);
    const QStringList urls = scannedUrls(doc);
    const qint64 elapsed = clock.elapsed();
    qInfo("%d nested OBJECTs: %lld ms", depth, elapsed);
    QCOMPARE(urls.size(), depth);
    QCOMPARE(urls.first(), u"http://host/dir/m.swf"_s);
    QCOMPARE(urls.last(), u"http://host/dir/m.swf"_s);
    // With 10,000 levels, copying each OBJECT's markup separately would grow with the square of
    // the depth; the 10-second bound tests that the scan does not work that way.
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
}

void TstPageScan::gbkPage_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("meta");

    // The four rows find the charset in the header, through the gb2312 label, through meta
    // charset, and through meta http-equiv with no header.
    QTest::newRow("charset in the header") << u"text/html; charset=GBK"_s << QString();
    QTest::newRow("GB2312 in the header") << u"text/html;charset=\"gb2312\""_s << QString();
    QTest::newRow("meta charset") << u"text/html"_s << u"<meta charset=\"gbk\">"_s;
    QTest::newRow("meta http-equiv") << QString()
                                     << u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"_s;
}

void TstPageScan::gbkPage()
{
    QFETCH(QString, contentType);
    QFETCH(QString, meta);
    const QString html = u"<html><head>"_s + meta + u"<title>动画</title></head><body><p>精彩动画</p>"
                         u"<object><param name=\"movie\" value=\"动画/片头.swf\"></object>"
                         u"<embed src=\"/flash/春节.swf\"></body></html>"_s;
    // The page address holds a Chinese directory name, so the relative movie resolves under it
    // while the root-relative one skips it.
    const StaticDocument doc(gbk(html), u"http://host/中文/page.htm"_s, contentType);
    // The document reports GBK even when it was declared as gb2312.
    QCOMPARE(doc.characterSet(), u"GBK"_s);
    RecordingView view;
    test::FixedClock clock;
    qint32 count = 0;
    scanDocument(doc, view, clock, count);
    QCOMPARE(view.urls(), (QStringList{u"http://host/中文/动画/片头.swf"_s, u"http://host/flash/春节.swf"_s}));
}

void TstPageScan::rowNamesFromTheClock()
{
    const StaticDocument doc("<embed src=a.swf><embed src=b.swf><embed src=c.swf>", page);
    RecordingView view;
    // Names are Flash_, the date as yymmdd, an underscore, and the hour, minute and second
    // unpadded, so 09:05:07 gives 957. An underscore and a 1-based row number follow. The default
    // FixedClock gives the same 031219_957 stamp.
    test::FixedClock clock(QDateTime(QDate(2003, 12, 19), QTime(9, 5, 7)));
    qint32 count = 0;
    scanDocument(doc, view, clock, count);
    QCOMPARE(view.names(), (QStringList{u"Flash_031219_957_1.swf"_s, u"Flash_031219_957_2.swf"_s,
                                        u"Flash_031219_957_3.swf"_s}));
    QCOMPARE(view.panel1, u"找到3个Flash文件地址"_s);
}

// Each row reads the clock when it is made: rows of one scan can differ.
void TstPageScan::clockReadForEachRow()
{
    const StaticDocument doc("<embed src=a.swf><embed src=b.swf>", page);
    RecordingView view;
    // The second argument moves the clock on between reads; the expected names show one second per
    // row. So 2009-01-02 23:59:59 gives the first name, and the second is read at 2009-01-03
    // 00:00:00, printed as 090103_000.
    test::FixedClock clock(QDateTime(QDate(2009, 1, 2), QTime(23, 59, 59)), 1000);
    qint32 count = 0;
    scanDocument(doc, view, clock, count);
    QCOMPARE(view.names(), (QStringList{u"Flash_090102_235959_1.swf"_s, u"Flash_090103_000_2.swf"_s}));
}

void TstPageScan::stepsInOrder()
{
    // html, head, body, embed, p
    const StaticDocument doc("<embed src=a.swf><p>x</p>", page);
    // Five elements give a bar maximum of 4, which is allLength minus one.
    QCOMPARE(doc.allLength(), 5);
    RecordingView view;
    test::FixedClock clock;
    qint32 count = 0;
    scanDocument(doc, view, clock, count);
    // The panel is cleared first, then progress is reported for each element index before it is
    // examined, so the EMBED's row follows progress:3. After the walk the bar is set back to 0 and
    // hidden, the panel gets the result, and redraw comes last.
    const QStringList expected{
        u"clearRows"_s, u"panel1:"_s, u"showProgress"_s, u"max:4"_s,
        u"progress:0"_s, u"progress:1"_s, u"progress:2"_s, u"progress:3"_s, u"row:Flash_031219_957_1.swf"_s,
        u"progress:4"_s, u"progress:0"_s, u"hideProgress"_s, u"panel1:找到1个Flash文件地址"_s, u"redraw"_s};
    QCOMPARE(view.log, expected);
}

void TstPageScan::counterReset()
{
    const StaticDocument doc("<embed src=a.swf>", page);
    RecordingView view;
    // This seeded row must be gone after the scan, since clearRows runs first.
    view.rows.append({u"old"_s, u"http://old/"_s});
    test::FixedClock clock;
    // The starting value is discarded; the counter counts only this scan's rows.
    qint32 count = 7;
    scanDocument(doc, view, clock, count);
    QCOMPARE(count, 1);
    QCOMPARE(view.names(), QStringList{u"Flash_031219_957_1.swf"_s});
}

void TstPageScan::errorStopsTheScan()
{
    // html, head, body, embed, embed, embed: the fifth element fails.
    const StaticDocument inner("<embed src=a.swf><embed src=b.swf><embed src=c.swf>", page);
    // Reading the element at index 4, the second EMBED, throws, after a.swf at index 3 has been
    // listed.
    const FailingDocument doc(inner, 4);
    RecordingView view;
    test::FixedClock clock;
    qint32 count = 0;
    QVERIFY_THROWS_EXCEPTION(RuntimeError, scanDocument(doc, view, clock, count));
    // The exception leaves the view as it was at the failure. The row so far stays, the bar stays
    // visible at 4, the panel keeps the empty text set at the start, and no redraw happens.
    QCOMPARE(view.urls(), QStringList{u"http://host/dir/a.swf"_s});
    QCOMPARE(count, 1);
    QVERIFY(view.progressVisible);
    QCOMPARE(view.progressValue, 4);
    QCOMPARE(view.panel1, QString());
    QVERIFY(!view.log.contains(u"redraw"_s));
}

void TstPageScan::errorReadingTheLength()
{
    class NoLength : public FailingDocument {
    public:
        using FailingDocument::FailingDocument;
        // Makes the element count itself throw, before any element is read.
        int allLength() const override { throw RuntimeError(u"Permission denied"_s); }
    };
    const StaticDocument inner("<embed src=a.swf>", page);
    const NoLength doc(inner, 0);
    RecordingView view;
    view.rows.append({u"old"_s, u"http://old/"_s});
    test::FixedClock clock;
    qint32 count = 0;
    QVERIFY_THROWS_EXCEPTION(RuntimeError, scanDocument(doc, view, clock, count));
    // The old rows are already cleared and the bar already shown, so both steps happen before the
    // length is read.
    QCOMPARE(view.rowCount(), 0);
    QVERIFY(view.progressVisible);
    QCOMPARE(view.panel1, QString());
}

void TstPageScan::windowScanReleasesBeforeHidingTheBar()
{
    auto doc = std::make_shared<StaticDocument>("<object><param name=movie value=m.swf></object><embed src=e.swf>", page);
    auto window = std::make_shared<OneDocumentWindow>(doc);
    // The scan takes this pointer by reference and resets it, so the test reads it afterwards to
    // see when it was released.
    std::shared_ptr<BrowserWindow> gobjIEWindow = window;
    RecordingView view;
    bool heldDuringWalk = true;
    bool releasedBeforeHiding = false;
    // The hook checks the pointer at each row and again when the bar is hidden.
    view.onCall = [&](const QString& entry) {
        if (entry.startsWith(u"row:"))
            heldDuringWalk = heldDuringWalk && gobjIEWindow != nullptr;
        if (entry == u"hideProgress")
            releasedBeforeHiding = gobjIEWindow == nullptr;
    };
    test::FixedClock clock;
    // Starts at 3 to show the counter is reset, ending at the 2 rows found.
    qint32 count = 3;
    scanBrowserWindow(gobjIEWindow, view, clock, count);
    QVERIFY(heldDuringWalk);
    QVERIFY(releasedBeforeHiding);
    QVERIFY(!gobjIEWindow);
    // The window's document is fetched once for the whole scan.
    QCOMPARE(window->documentReads, 1);
    QCOMPARE(count, 2);
    QCOMPARE(view.urls(), (QStringList{u"http://host/dir/m.swf"_s, u"http://host/dir/e.swf"_s}));
    QCOMPARE(view.panel1, u"找到2个Flash文件地址"_s);
    QVERIFY(!view.progressVisible);
}

void TstPageScan::windowScanWithoutWindowDoesNothing()
{
    std::shared_ptr<BrowserWindow> gobjIEWindow;
    RecordingView view;
    view.rows.append({u"kept"_s, u"http://kept/"_s});
    test::FixedClock clock;
    qint32 count = 5;
    scanBrowserWindow(gobjIEWindow, view, clock, count);
    // With no window, the view gets no calls at all, the seeded row stays, and the counter keeps
    // its value.
    QCOMPARE(view.log, QStringList());
    QCOMPARE(view.rowCount(), 1);
    QCOMPARE(count, 5);
}

void TstPageScan::windowWithoutDocumentIsAnError()
{
    std::shared_ptr<BrowserWindow> gobjIEWindow = std::make_shared<OneDocumentWindow>(nullptr);
    RecordingView view;
    test::FixedClock clock;
    qint32 count = 5;
    // A window with no document makes the scan throw.
    QVERIFY_THROWS_EXCEPTION(RuntimeError, scanBrowserWindow(gobjIEWindow, view, clock, count));
    // The counter is set to 0 before the throw.
    QCOMPARE(count, 0);
    // On this error the window pointer is kept rather than released, and the view is never
    // touched.
    QVERIFY(gobjIEWindow);
    QCOMPARE(view.log, QStringList());
}

// Runs the tests with a non-GUI application object; the moc include supplies the meta-object code
// for the Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TstPageScan)
#include "tst_pagescan.moc"
