// A page read in parts must read exactly as the same page parsed whole: the
// same elements in the same order, with the same tags, src values and OBJECT
// markup. Every page here is read both ways, with parts so small that a cut
// is tried after nearly every tag.
#include "checks.h"
#include "platform/htmldocument/staticdocument.h"
#include "zorvane/common/runtimeerror.h"
#include <QRandomGenerator>
#include <QTest>

using namespace zv;
using namespace Qt::StringLiterals;

namespace {

const QString pageAddress = u"http://example.org/dir/page.html"_s;

PageReading whole()
{
    PageReading reading;
    reading.partBytes = 0;
    return reading;
}

PageReading inParts(qsizetype partBytes)
{
    PageReading reading;
    reading.partsFrom = 0;
    reading.partBytes = partBytes;
    return reading;
}

// The first difference between the page read whole and read in parts of
// partBytes; empty when none. parts gets how many parts it was read in.
QString differenceInParts(const QByteArray& page, qsizetype partBytes, int* parts = nullptr)
{
    const StaticDocument wholeDocument(page, pageAddress, QString(), whole());
    const StaticDocument partedDocument(page, pageAddress, QString(), inParts(partBytes));
    if (parts)
        *parts = partedDocument.partsRead();
    if (partedDocument.characterSet() != wholeDocument.characterSet())
        return u"read as %1, not %2"_s.arg(partedDocument.characterSet(), wholeDocument.characterSet());
    return fuzz::differenceBetween(wholeDocument, partedDocument);
}

// Tag soup: the tokens that change how the parser reads what follows.
QByteArray randomPage(quint32 seed)
{
    static const char* const pieces[] = {
        "<div>", "</div>", "<span>", "</span>", "<p>", "</p>", "<b>", "</b>", "<i>", "</i>", "<a href=x>",
        "</a>", "<font color=red>", "</font>", "<nobr>", "<table>", "</table>", "<tr>", "</tr>", "<td>",
        "</td>", "<th>", "<caption>", "<colgroup><col>", "<tbody>", "<form>", "</form>", "<object>",
        "</object>", "<object data=o.swf type=application/x-shockwave-flash>", "<param name=movie value=m.swf>",
        "<embed src=e.swf>", "<embed src='q>.swf'>", "<embed src=\"a b.swf\">", "<EMBED SRC=up.swf>",
        "<applet>", "</applet>", "<marquee>", "</marquee>", "<script>", "</script>", "<style>", "</style>",
        "<textarea>", "</textarea>", "<title>", "</title>", "<xmp>", "</xmp>", "<iframe>", "</iframe>",
        "<noembed>", "</noembed>", "<noscript>", "</noscript>", "<template>", "</template>", "<svg>",
        "</svg>", "<foreignObject>", "<math>", "</math>", "<mi>", "<li>", "<ul>", "</ul>", "<ol>", "<dl>",
        "<dd>", "<dt>", "<select>", "</select>", "<option>", "<pre>", "</pre>", "<listing>", "<button>",
        "</button>", "<center>", "<section>", "</section>", "<x-app>", "</x-app>", "<my-list>", "<zv-part-end>",
        "<label>", "<h1>", "</h1>", "<img src=i.png>", "<br>", "</br>", "<input type=hidden>", "<hr>",
        "<body>", "</body>", "<html>", "</html>", "<head>", "</head>", "<base href=http://b.example/>",
        "<meta charset=utf-8>", "<isindex>", "<image src=m.png>", "<frameset>", "<frame>", "<!-- c -->",
        "<!-- <embed src=c.swf> -->", "<!--", "-->", "<!x>", "<?pi>", "<![CDATA[x]]>", "<!DOCTYPE html>",
        "x", " ", "\n", "\r\n", "a > b", "&amp;", "&lt;embed src=t.swf&gt;", "\"", "'", "<div title=\"",
        "<div title='a>b'>", "<", ">", "</", "<plaintext>", "<rt>", "<ruby>", "<summary>", "<details>",
    };
    constexpr int pieceCount = int(sizeof pieces / sizeof pieces[0]);
    QRandomGenerator random(seed);
    QByteArray page;
    const int length = 4 + int(random.bounded(60));
    for (int k = 0; k < length; ++k) {
        // Plain containers and movies more often than the rest, so that many
        // cuts are tried where they are allowed.
        const quint32 roll = random.bounded(10);
        if (roll < 2)
            page += "<div>";
        else if (roll < 3)
            page += "</div>";
        else if (roll < 5)
            page += "<embed src=m" + QByteArray::number(k) + ".swf>";
        else
            page += pieces[random.bounded(pieceCount)];
    }
    return page;
}

} // namespace

class TstPageParts : public QObject {
    Q_OBJECT
private slots:
    void readsAsWhole_data();
    void readsAsWhole();
    void randomPagesReadAsWhole();
    void bigPageIsCutAndKeepsWhatTheScanReads();
    void aPageThatCannotBeCutIsParsedWhole();
    void aPartPastItsLimitFails();
};

void TstPageParts::readsAsWhole_data()
{
    QTest::addColumn<QByteArray>("page");
    QTest::addColumn<bool>("mustBeCut");

    QTest::newRow("movies in the body") << "<body><embed src=a.swf><embed src=b.swf><embed src=c.swf>"_ba << true;
    QTest::newRow("movies in plain containers")
        << "<div id=w><section><span><embed src=1.swf></span><embed src=2.swf></section><x-app><my-list>"
           "<embed src=3.swf></my-list></x-app><embed src=4.swf></div><embed src=5.swf>"_ba
        << true;
    QTest::newRow("objects with parameters")
        << "<object><param name=movie value=a.swf><embed src=a.swf></object>\n"
           "<object classid=x><param name=Movie value='b.swf'></object>\r\n<embed src=c.swf>"_ba
        << true;
    QTest::newRow("head first")
        << "<!DOCTYPE html><html><head><title>a > b</title><base href=http://other.example/m/>"
           "<meta charset=utf-8></head><body><embed src=a.swf>"_ba
               + QByteArray("<embed src=b.swf>").repeated(20)
        << true;
    // The document's mode decides whether a TABLE closes an open P, which
    // shows in an OBJECT's markup after the cut.
    QTest::newRow("no quirks") << "<!DOCTYPE html><div><embed src=a.swf></div>\n"
                                  "<object><p>a<table><tr><td>b</td></tr></table><embed src=t.swf></object>"_ba
                               << true;
    QTest::newRow("quirks") << "<div><embed src=a.swf></div>\n"
                               "<object><p>a<table><tr><td>b</td></tr></table><embed src=t.swf></object>"_ba
                            << true;
    QTest::newRow("limited quirks")
        << "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" \"\"><div><embed src=a.swf></div>\n"
           "<object><p>a<table><tr><td>b</td></tr></table><embed src=t.swf></object>"_ba
        << true;
    QTest::newRow("a form left open by its parent's end tag")
        << "<div><form></div><embed src=a.swf><form><embed src=b.swf></form><object><form></object>"_ba << false;
    QTest::newRow("formatting elements reopened")
        << "<p><b>x</p><embed src=a.swf><div><i></div><embed src=b.swf><a href=1><div></a><embed src=c.swf>"_ba
        << false;
    QTest::newRow("foster parents")
        << "<table><embed src=a.swf><tr><td>x</td></tr><div><embed src=b.swf></div></table><embed src=c.swf>"_ba
        << false;
    QTest::newRow("text elements holding tags")
        << "<script>var s = \"<embed src=x.swf>\";</script><embed src=a.swf><textarea><embed src=t.swf>"
           "</textarea><style>a>b{}</style><xmp><embed src=y.swf></xmp><embed src=b.swf>"_ba
        << false;
    QTest::newRow("comments holding tags")
        << "<!-- a > b <embed src=c.swf> --><embed src=a.swf><?php echo \"<embed src=p.swf>\" ?>"
           "<!x <embed src=d.swf>><embed src=b.swf>"_ba
        << false;
    QTest::newRow("attributes holding tags")
        << "<div title=\"<embed src=x.swf>\"><embed src=a.swf></div><div title='a>b'><embed src=b.swf></div>"_ba
        << false;
    QTest::newRow("after the body's end")
        << "<embed src=a.swf></body><embed src=b.swf></html><embed src=c.swf><!-- end -->"_ba << false;
    QTest::newRow("an empty base first")
        << "<base href=''><embed src=a.swf><embed src=b.swf><base href=http://other.example/><embed src=c.swf>"_ba
        << true;
    QTest::newRow("frameset") << "<div></div><frameset><frame src=f.html></frameset><embed src=a.swf>"_ba << false;
    QTest::newRow("template")
        << "<template><embed src=t.swf><div></template><embed src=a.swf><template><div><embed src=u.swf>"_ba
        << false;
    QTest::newRow("foreign content")
        << "<svg><foreignObject><embed src=a.swf></foreignObject><desc><embed src=b.swf></svg>"
           "<math><mi><embed src=c.swf></math><embed src=d.swf>"_ba
        << false;
    QTest::newRow("select") << "<select><option>x<embed src=a.swf></select><embed src=b.swf>"_ba << false;
    QTest::newRow("lists and paragraphs")
        << "<ul><li><embed src=a.swf><li><embed src=b.swf></ul><p>x<p><embed src=c.swf><dl><dt><dd>"
           "<embed src=d.swf></dl>"_ba
        << false;
    QTest::newRow("the check's own names")
        << "<zv-part-end><form></form><embed src=a.swf></zv-part-end><zv-part-end><embed src=b.swf>"_ba << false;
    QTest::newRow("plaintext") << "<embed src=a.swf><plaintext><embed src=b.swf>"_ba << false;
    QTest::newRow("isindex") << "<isindex prompt=x><embed src=a.swf><form><embed src=b.swf></form>"_ba << false;
    QTest::newRow("objects nested") << "<object><object><embed src=a.swf></object><div><embed src=b.swf></div>"
                                       "</object>"_ba + QByteArray("<embed src=c.swf>").repeated(20)
                                    << true;
}

void TstPageParts::readsAsWhole()
{
    QFETCH(QByteArray, page);
    QFETCH(bool, mustBeCut);
    int mostParts = 0;
    for (const qsizetype partBytes : {1, 5, 17, 64}) {
        int parts = 0;
        const QString difference = differenceInParts(page, partBytes, &parts);
        QVERIFY2(difference.isEmpty(), qPrintable(u"in parts of %1 bytes: %2"_s.arg(partBytes).arg(difference)));
        mostParts = std::max(mostParts, parts);
    }
    if (mustBeCut)
        QVERIFY2(mostParts > 1, "the page was never cut");
}

void TstPageParts::randomPagesReadAsWhole()
{
    int cutPages = 0;
    for (quint32 seed = 1; seed <= 3000; ++seed) {
        const QByteArray page = randomPage(seed);
        for (const qsizetype partBytes : {1, 9, 160}) {
            int parts = 0;
            const QString difference = differenceInParts(page, partBytes, &parts);
            QVERIFY2(difference.isEmpty(), qPrintable(u"seed %1, parts of %2 bytes: %3\n%4"_s.arg(seed)
                                                          .arg(partBytes)
                                                          .arg(difference, QString::fromUtf8(page))));
            if (parts > 1)
                ++cutPages;
        }
    }
    // Otherwise the comparison would prove nothing about the cuts.
    QVERIFY2(cutPages > 1000, qPrintable(u"only %1 readings were cut"_s.arg(cutPages)));
}

// The shape the big pages have: a long run of movies. It is cut, and
// what the scan reads is all there; what it does not read is not kept.
void TstPageParts::bigPageIsCutAndKeepsWhatTheScanReads()
{
    QByteArray page = "<!DOCTYPE html><html><head><title>t</title></head><body><div id=all>";
    for (int k = 0; k < 50000; ++k)
        page += "<embed src=m/" + QByteArray::number(k) + ".swf>";
    page += "<object><param name=movie value=last.swf></object></div></body></html>";
    PageReading reading;
    reading.partsFrom = 64 * 1024;
    reading.partBytes = 64 * 1024;
    const StaticDocument doc(page, pageAddress, QString(), reading);
    QVERIFY2(doc.partsRead() >= 10, qPrintable(QString::number(doc.partsRead())));
    QCOMPARE(doc.allLength(), 4 + 1 + 50000 + 2); // html head title body, div, embeds, object param
    QCOMPARE(doc.src(5), u"m/0.swf"_s);
    QCOMPARE(doc.src(5 + 49999), u"m/49999.swf"_s);
    const int object = doc.allLength() - 2;
    QCOMPARE(doc.tagName(object), u"OBJECT"_s);
    QCOMPARE(doc.innerHTML(object), u"<param name=\"movie\" value=\"last.swf\">"_s);
    try {
        (void)doc.innerHTML(4);
        QFAIL("a DIV's markup of a page read in parts");
    } catch (const RuntimeError& e) {
        QCOMPARE(e.message(), u"the inner markup of a DIV of a page read in parts is not kept"_s);
    }
    // Below partsFrom the page is parsed whole, and every element's markup is there.
    const StaticDocument small("<div><embed src=a.swf></div>", pageAddress, QString(), reading);
    QCOMPARE(small.partsRead(), 1);
    QCOMPARE(small.innerHTML(3), u"<embed src=\"a.swf\">"_s);
}

// Nothing is cut inside an open B: the page is parsed whole, as a smaller
// page is, and every element keeps its markup.
void TstPageParts::aPageThatCannotBeCutIsParsedWhole()
{
    const QByteArray page = "<body><b>" + QByteArray("<embed src=a.swf>").repeated(1000);
    const StaticDocument doc(page, pageAddress, QString(), inParts(64));
    QCOMPARE(doc.partsRead(), 1);
    QCOMPARE(doc.allLength(), 3 + 1 + 1000);
    QCOMPARE(doc.innerHTML(2), u"<b>"_s + u"<embed src=\"a.swf\">"_s.repeated(1000) + u"</b>"_s);
}

// The memory limit holds for each part: a page that cannot be cut needs it
// for the whole.
void TstPageParts::aPartPastItsLimitFails()
{
    const QByteArray movies = QByteArray("<embed src=a.swf>").repeated(200000);
    PageReading reading;
    reading.memoryLimit = 16 * 1024 * 1024;
    reading.partsFrom = 1024 * 1024;
    reading.partBytes = 256 * 1024;
    const StaticDocument cut("<body>" + movies, pageAddress, QString(), reading);
    QCOMPARE(cut.allLength(), 200000 + 3);
    try {
        // An open B may be reopened after any of the movies: no cut.
        const StaticDocument uncut("<body><b>" + movies, pageAddress, QString(), reading);
        QFAIL("read past its limit");
    } catch (const RuntimeError& e) {
        QCOMPARE(e.message(), u"the page needs more than 16 MiB of memory to read"_s);
    }
}

QTEST_GUILESS_MAIN(TstPageParts)
#include "tst_pageparts.moc"
