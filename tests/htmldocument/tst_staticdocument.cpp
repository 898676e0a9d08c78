/*
 * Data-driven Qt tests for StaticDocument, the parsed view of a page's bytes, and for the free
 * functions decoderNameForLabel, charsetParameter and limitNesting. Each StaticDocument test
 * builds a document from raw bytes and a location, sometimes with a Content-Type and reading
 * options. It then checks the element list that tagName and allLength expose in document order,
 * the innerHTML serialisation, src, baseHref, the chosen character set, out-of-range reads and the
 * limits on memory and nesting. The helpers in the anonymous namespace let rows name elements by
 * tag instead of by index.
 */
#include "platform/htmldocument/charset.h"
#include "platform/htmldocument/nestinglimit.h"
#include "platform/htmldocument/staticdocument.h"
#include "zorvane/common/runtimeerror.h"
#include <QElapsedTimer>
#include <QStringEncoder>
#include <QTest>

using namespace zv;
using namespace Qt::StringLiterals;

namespace {

// Produces test input already encoded, so a charset row can feed bytes in GBK, Big5, UTF-16LE or
// another encoding QStringEncoder knows, rather than only UTF-8 literals.
QByteArray encoded(const QString& text, const char* encoding)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// Reads tagName for every index from 0 to allLength() - 1, so comparing the result with a row's
// list checks both the order and the number of elements.
QStringList tagNames(const Document& doc)
{
    QStringList names;
    for (int i = 0; i < doc.allLength(); ++i)
        names.append(doc.tagName(i));
    return names;
}

// Returns the index of the nth (zero-based) element whose tagName equals tag, or -1 if there are
// fewer. Tags must be given in upper case, as tagName returns them. Because of &&, nth is
// decremented only on a matching tag. Example: for HTML, HEAD, BODY, EMBED, EMBED and nth = 1,
// index 3 tests 1 == 0 and leaves nth at 0, then index 4 tests 0 == 0 and returns 4.
int indexOf(const Document& doc, const QString& tag, int nth = 0)
{
    for (int i = 0; i < doc.allLength(); ++i) {
        if (doc.tagName(i) == tag && nth-- == 0)
            return i;
    }
    return -1;
}

} // namespace

// Each feature has a slot pair: the _data slot fills a QTest table, and the slot of the same name
// runs once per row, reading the row with QFETCH.
class TstStaticDocument : public QObject {
    Q_OBJECT

private slots:
    void allInDocumentOrder_data();
    void allInDocumentOrder();
    void innerHTML_data();
    void innerHTML();
    void srcAsWritten_data();
    void srcAsWritten();
    void locationAndBase_data();
    void locationAndBase();
    void characterSet_data();
    void characterSet();
    void charsetLabels_data();
    void charsetLabels();
    void charsetParameter_data();
    void charsetParameter();
    void readsOutOfRangeFail();
    void memoryLimit_data();
    void memoryLimit();
    void largePageListsEveryElement();
    void nestingLimit_data();
    void nestingLimit();
    void deepPagesParseInLinearTime_data();
    void deepPagesParseInLinearTime();
};

// Rows show that HTML, HEAD and BODY are listed even for empty input, that names come out
// upper-cased whatever case they were written in, that unknown and custom names are kept, that
// iframe content is not parsed as elements, and that TEMPLATE is listed (in HEAD) while its
// contents are not.
void TstStaticDocument::allInDocumentOrder_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QStringList>("tags");

    QTest::newRow("empty page") << QByteArray() << QStringList{u"HTML"_s, u"HEAD"_s, u"BODY"_s};
    QTest::newRow("implied elements")
        << QByteArray("<!DOCTYPE html><title>t</title><p>a<b>b</b></p><object><param></object>")
        << QStringList{u"HTML"_s, u"HEAD"_s, u"TITLE"_s, u"BODY"_s, u"P"_s, u"B"_s, u"OBJECT"_s, u"PARAM"_s};
    QTest::newRow("upper-case from any case")
        << QByteArray("<EmBeD src=a><Object></oBJECT>")
        << QStringList{u"HTML"_s, u"HEAD"_s, u"BODY"_s, u"EMBED"_s, u"OBJECT"_s};
    QTest::newRow("unknown and custom elements")
        << QByteArray("<x-player><Movie-Clip></Movie-Clip></x-player>")
        << QStringList{u"HTML"_s, u"HEAD"_s, u"BODY"_s, u"X-PLAYER"_s, u"MOVIE-CLIP"_s};
    QTest::newRow("nesting in order")
        << QByteArray("<div><object><embed></object><span></span></div><embed>")
        << QStringList{u"HTML"_s, u"HEAD"_s, u"BODY"_s, u"DIV"_s, u"OBJECT"_s, u"EMBED"_s, u"SPAN"_s, u"EMBED"_s};
    QTest::newRow("iframe content is not markup")
        << QByteArray("<iframe><embed src=a.swf></iframe>")
        << QStringList{u"HTML"_s, u"HEAD"_s, u"BODY"_s, u"IFRAME"_s};
    QTest::newRow("svg elements")
        << QByteArray("<svg><foreignObject><embed></foreignObject></svg>")
        << QStringList{u"HTML"_s, u"HEAD"_s, u"BODY"_s, u"SVG"_s, u"FOREIGNOBJECT"_s, u"EMBED"_s};
    QTest::newRow("template contents are not in the document")
        << QByteArray("<template><embed src=a.swf></template><p></p>")
        << QStringList{u"HTML"_s, u"HEAD"_s, u"TEMPLATE"_s, u"BODY"_s, u"P"_s};
}

void TstStaticDocument::allInDocumentOrder()
{
    QFETCH(QByteArray, html);
    QFETCH(QStringList, tags);
    const StaticDocument doc(html, u"http://host/p.htm"_s);
    QCOMPARE(tagNames(doc), tags);
    QCOMPARE(doc.allLength(), tags.size());
}

// Rows fix the serialisation. Attribute values are always written in double quotes, and an
// attribute with no value gets ="". HTML names are lower-cased, while SVG names such as viewBox
// and foreignObject keep their case. Inside attributes, " and & are escaped and < and > are not;
// in text, <, > and & are escaped and quotes are not. A non-breaking space is written &nbsp; in
// both. Void elements get no end tag, script content stays raw, and comments and white space are
// kept.
void TstStaticDocument::innerHTML_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("inner");

    QTest::newRow("attributes in double quotes")
        << QByteArray("<object><PARAM NAME='Movie' VALUE=a.swf><embed src=\"b.swf\" play></object>")
        << u"OBJECT"_s << u"<param name=\"Movie\" value=\"a.swf\"><embed src=\"b.swf\" play=\"\">"_s;
    QTest::newRow("attribute escapes")
        << QByteArray("<object><param value='a\"b&amp;c&nbsp;d<e>'></object>")
        << u"OBJECT"_s << u"<param value=\"a&quot;b&amp;c&nbsp;d<e>\">"_s;
    QTest::newRow("text escapes")
        << QByteArray("<div>a &lt; b &amp;&amp; c &gt; d&nbsp;\"'</div>")
        << u"DIV"_s << u"a &lt; b &amp;&amp; c &gt; d&nbsp;\"'"_s;
    // References are decoded and the result escaped again, for example &#34; becomes " and then
    // &quot;, &#x41; becomes A, and &#60; becomes < and then &lt;. The character from &copy; is
    // written as itself, not as a reference.
    QTest::newRow("references decoded then escaped")
        << QByteArray("<div title=\"&#34;&#x41;\">&#60;&copy;</div><p></p>")
        << u"BODY"_s << u"<div title=\"&quot;A\">&lt;\u00A9</div><p></p>"_s;
    QTest::newRow("void elements have no end tag")
        << QByteArray("<object><param name=a><br><img src=x><embed src=y>text</object>")
        << u"OBJECT"_s << u"<param name=\"a\"><br><img src=\"x\"><embed src=\"y\">text"_s;
    QTest::newRow("nested elements closed")
        << QByteArray("<object><div><span>x</span></div></object>")
        << u"OBJECT"_s << u"<div><span>x</span></div>"_s;
    QTest::newRow("comment kept") << QByteArray("<div><!-- a.swf --></div>") << u"DIV"_s << u"<!-- a.swf -->"_s;
    QTest::newRow("script raw") << QByteArray("<div><script>if (a < b && c) x='<embed>';</script></div>")
                                << u"DIV"_s << u"<script>if (a < b && c) x='<embed>';</script>"_s;
    QTest::newRow("white space kept")
        << QByteArray("<object>\n  <param name=movie value=a.swf>\n</object>")
        << u"OBJECT"_s << u"\n  <param name=\"movie\" value=\"a.swf\">\n"_s;
    QTest::newRow("empty") << QByteArray("<object></object>") << u"OBJECT"_s << QString();
    QTest::newRow("svg case") << QByteArray("<div><svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg></div>")
                              << u"DIV"_s << u"<svg viewBox=\"0 0 1 1\"><foreignObject></foreignObject></svg>"_s;
    QTest::newRow("unknown element") << QByteArray("<div><My-Movie Src=a.swf>x</My-Movie></div>") << u"DIV"_s
                                     << u"<my-movie src=\"a.swf\">x</my-movie>"_s;
    // The bytes are UTF-8 with no declared charset, and they must still come out as the same
    // characters in both the attribute and the text.
    QTest::newRow("Chinese text") << QByteArray("<div title=\"\xE5\x8A\xA8\">\xE7\x94\xBB</div>") << u"BODY"_s
                                  << u"<div title=\"动\">画</div>"_s;
}

// The first element with the row's tag is used. QVERIFY ends the test on -1, so innerHTML never
// sees the negative index that readsOutOfRangeFail shows throws.
void TstStaticDocument::innerHTML()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, tag);
    QFETCH(QString, inner);
    const StaticDocument doc(html, u"http://host/p.htm"_s);
    const int index = indexOf(doc, tag);
    QVERIFY(index >= 0);
    QCOMPARE(doc.innerHTML(index), inner);
}

// src returns the attribute as written in the page, not resolved against the location and with its
// case kept, but with character references decoded (&amp; becomes &). It keeps inner spaces and is
// empty when there is no src.
void TstStaticDocument::srcAsWritten_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("src");

    QTest::newRow("relative kept relative") << QByteArray("<embed src='../m.swf'>") << u"../m.swf"_s;
    QTest::newRow("case kept") << QByteArray("<EMBED SRC=\"Dir/Movie.SWF\">") << u"Dir/Movie.SWF"_s;
    QTest::newRow("character references read") << QByteArray("<embed src=\"a.swf?x=1&amp;y=2\">") << u"a.swf?x=1&y=2"_s;
    QTest::newRow("no src") << QByteArray("<embed type=application/x-shockwave-flash>") << QString();
    QTest::newRow("blank inside") << QByteArray("<embed src=\"my movie.swf\">") << u"my movie.swf"_s;
}

void TstStaticDocument::srcAsWritten()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, src);
    const StaticDocument doc(html, u"http://host/p.htm"_s);
    const int index = indexOf(doc, u"EMBED"_s);
    QVERIFY(index >= 0);
    QCOMPARE(doc.src(index), src);
}

// baseHref is the href of the first base element that has one, with surrounding spaces removed and
// not resolved (/one/ stays relative). A base with only a target is skipped, and the result is
// empty when no base has an href.
void TstStaticDocument::locationAndBase_data()
{
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QString>("baseHref");

    QTest::newRow("no base") << QByteArray("<p>x</p>") << QString();
    QTest::newRow("base") << QByteArray("<head><base href=\" http://cdn/m/ \"></head>") << u"http://cdn/m/"_s;
    QTest::newRow("first base with href")
        << QByteArray("<base target=_blank><base href=/one/><base href=/two/>") << u"/one/"_s;
}

// The location is returned exactly as given, query and fragment included.
void TstStaticDocument::locationAndBase()
{
    QFETCH(QByteArray, html);
    QFETCH(QString, baseHref);
    const QString location = u"http://host/dir/p.htm?q=1#top"_s;
    const StaticDocument doc(html, location);
    QCOMPARE(doc.location(), location);
    QCOMPARE(doc.baseHref(), baseHref);
}

// The rows fix the precedence. A byte-order mark beats the header, the header beats a meta, and a
// meta beats detection. A meta is still found past the first 1024 bytes. A label the code does not
// accept, such as an unknown name, UTF-32 or UCS-4, is ignored wherever it stands, and the next
// source decides. gb2312 reads as GBK, and a meta claiming UTF-16 means UTF-8. Undeclared bytes
// come out as UTF-8 when they decode as UTF-8 and as windows-1252 when, like this é in ISO-8859-1,
// they do not.
void TstStaticDocument::characterSet_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("charset");

    const QString chinese = u"<p>精彩动画</p>"_s;
    QTest::newRow("GBK by header") << encoded(chinese, "GBK") << u"text/html; charset=GBK"_s << u"GBK"_s;
    QTest::newRow("GB2312 by header reads as GBK")
        << encoded(u"<p>精彩动画</p><p>镕</p>"_s, "GBK") << u"text/html; charset=gb2312"_s << u"GBK"_s;
    QTest::newRow("GBK by meta charset")
        << encoded(u"<meta charset=gb2312>"_s + chinese, "GBK") << QString() << u"GBK"_s;
    QTest::newRow("GBK by meta http-equiv")
        << encoded(u"<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=GBK\">"_s + chinese, "GBK")
        << u"text/html"_s << u"GBK"_s;
    QTest::newRow("GBK by a meta beyond the first 1024 bytes")
        << encoded(u"<head><title>"_s + QString(2000, u'x') + u"</title><meta charset=gbk></head>"_s + chinese, "GBK")
        << QString() << u"GBK"_s;
    QTest::newRow("header wins over meta")
        << (QByteArray("<meta charset=gbk>") + chinese.toUtf8()) << u"text/html; charset=utf-8"_s << u"UTF-8"_s;
    QTest::newRow("byte-order mark wins over header")
        << (QByteArray("\xEF\xBB\xBF") + chinese.toUtf8()) << u"text/html; charset=gbk"_s << u"UTF-8"_s;
    QTest::newRow("UTF-16LE mark")
        << (QByteArray("\xFF\xFE") + encoded(chinese, "UTF-16LE")) << QString() << u"UTF-16LE"_s;
    QTest::newRow("UTF-16BE mark")
        << (QByteArray("\xFE\xFF") + encoded(chinese, "UTF-16BE")) << QString() << u"UTF-16BE"_s;
    QTest::newRow("undeclared UTF-8") << chinese.toUtf8() << QString() << u"UTF-8"_s;
    QTest::newRow("undeclared, not UTF-8") << encoded(u"<p>café</p>"_s, "ISO-8859-1") << QString() << u"windows-1252"_s;
    QTest::newRow("unknown label in header falls to meta")
        << encoded(u"<meta charset=gbk>"_s + chinese, "GBK") << u"text/html; charset=x-bogus"_s << u"GBK"_s;
    QTest::newRow("meta saying UTF-16 means UTF-8")
        << (QByteArray("<meta charset=utf-16>") + chinese.toUtf8()) << QString() << u"UTF-8"_s;
    QTest::newRow("Big5 by header") << encoded(u"<p>動畫</p>"_s, "Big5") << u"text/html; charset=big5"_s << u"Big5"_s;
    // A page that says UTF-32 is not read as UTF-32: the label is ignored.
    QTest::newRow("meta saying UTF-32")
        << (QByteArray("<meta charset=\"utf-32\">") + chinese.toUtf8()) << QString() << u"UTF-8"_s;
    QTest::newRow("meta http-equiv saying UCS-4")
        << (QByteArray("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ucs-4\">") + chinese.toUtf8())
        << QString() << u"UTF-8"_s;
    QTest::newRow("header saying UTF-32") << chinese.toUtf8() << u"text/html; charset=utf-32"_s << u"UTF-8"_s;
    QTest::newRow("header saying UCS-4, meta GBK")
        << encoded(u"<meta charset=gbk>"_s + chinese, "GBK") << u"text/html; charset=UCS-4"_s << u"GBK"_s;
    // The first meta names UTF-32, which is ignored, so the second meta's gbk decides.
    QTest::newRow("meta UTF-32 before meta GBK")
        << encoded(u"<meta charset=utf-32><meta charset=gbk>"_s + chinese, "GBK") << QString() << u"GBK"_s;
}

// Besides the reported name, the P element's content is decoded to show that the chosen decoder
// was actually used. The expected text depends on the charset because the windows-1252 and Big5
// rows encode other words.
void TstStaticDocument::characterSet()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, contentType);
    QFETCH(QString, charset);
    const StaticDocument doc(bytes, u"http://host/p.htm"_s, contentType);
    QCOMPARE(doc.characterSet(), charset);
    const int p = indexOf(doc, u"P"_s);
    QVERIFY(p >= 0);
    const QString text = doc.innerHTML(p);
    if (charset == u"windows-1252")
        QCOMPARE(text, u"café"_s);
    else if (charset == u"Big5")
        QCOMPARE(text, u"動畫"_s);
    else
        QCOMPARE(text, u"精彩动画"_s);
}

// decoderNameForLabel(label, fromMeta) maps a charset label to a decoder name, ignoring case and
// surrounding spaces (" GB2312 " gives GBK), and resolves aliases. With fromMeta true, UTF-16 and
// UCS-2 labels give UTF-8, and x-user-defined gives windows-1252. The result is empty for labels
// that give no decoder: every UTF-32 or UCS-4 form, utf-7, replacement labels, a decoder name that
// is not a label, unknown names and the empty label. utf-16x shows that labels must match whole.
void TstStaticDocument::charsetLabels_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("fromMeta");
    QTest::addColumn<QString>("decoder");

    QTest::newRow("gb2312") << u"gb2312"_s << false << u"GBK"_s;
    QTest::newRow("GB2312 upper") << u" GB2312 "_s << false << u"GBK"_s;
    QTest::newRow("x-gbk") << u"x-gbk"_s << false << u"GBK"_s;
    QTest::newRow("gb18030") << u"GB18030"_s << false << u"GB18030"_s;
    QTest::newRow("utf8") << u"utf8"_s << false << u"UTF-8"_s;
    QTest::newRow("iso-8859-1") << u"ISO-8859-1"_s << false << u"windows-1252"_s;
    QTest::newRow("us-ascii") << u"us-ascii"_s << false << u"windows-1252"_s;
    QTest::newRow("utf-16 in a header") << u"utf-16"_s << false << u"UTF-16LE"_s;
    QTest::newRow("utf-16be in a header") << u"utf-16be"_s << false << u"UTF-16BE"_s;
    QTest::newRow("utf-16 in meta") << u"utf-16"_s << true << u"UTF-8"_s;
    QTest::newRow("shift_jis") << u"shift_jis"_s << false << u"Shift_JIS"_s;
    QTest::newRow("windows-31j") << u"Windows-31J"_s << false << u"Shift_JIS"_s;
    QTest::newRow("koi8") << u"koi8"_s << false << u"KOI8-R"_s;
    QTest::newRow("latin2") << u"latin2"_s << false << u"ISO-8859-2"_s;
    QTest::newRow("euc-kr by its Windows name") << u"windows-949"_s << false << u"EUC-KR"_s;
    QTest::newRow("unicodefffe") << u"unicodefffe"_s << false << u"UTF-16BE"_s;
    QTest::newRow("ucs-2 in meta") << u"ucs-2"_s << true << u"UTF-8"_s;
    QTest::newRow("x-user-defined in meta") << u"x-user-defined"_s << true << u"windows-1252"_s;
    // Labels no web page can be in name nothing, wherever they stand.
    QTest::newRow("utf-32 in a header") << u"utf-32"_s << false << QString();
    QTest::newRow("utf-32 in meta") << u"utf-32"_s << true << QString();
    QTest::newRow("UTF-32LE") << u"UTF-32LE"_s << false << QString();
    QTest::newRow("ucs-4") << u"ucs-4"_s << false << QString();
    QTest::newRow("utf-7") << u"utf-7"_s << true << QString();
    QTest::newRow("utf-16 with a suffix") << u"utf-16x"_s << false << QString();
    QTest::newRow("replacement labels") << u"iso-2022-kr"_s << false << QString();
    QTest::newRow("a decoder name that is no label") << u"cesu-8"_s << false << QString();
    QTest::newRow("unknown") << u"no-such-charset"_s << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
}

void TstStaticDocument::charsetLabels()
{
    QFETCH(QString, label);
    QFETCH(bool, fromMeta);
    QFETCH(QString, decoder);
    QCOMPARE(decoderNameForLabel(label, fromMeta), decoder);
}

// charsetParameter takes the charset value from a Content-Type. The parameter name is matched in
// any case, spaces around = and the value are dropped, and quotes are removed, but the value's own
// case is kept. A word without =, even one starting with charset, is skipped. The result is empty
// when no charset is present.
void TstStaticDocument::charsetParameter_data()
{
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("charset");

    QTest::newRow("plain") << u"text/html; charset=gbk"_s << u"gbk"_s;
    QTest::newRow("quoted") << u"text/html; charset=\"GB2312\"; x=y"_s << u"GB2312"_s;
    QTest::newRow("spaces and case") << u"text/html;CharSet = utf-8 ;"_s << u"utf-8"_s;
    QTest::newRow("none") << u"text/html"_s << QString();
    QTest::newRow("word without =") << u"text/html; charsets; charset=big5"_s << u"big5"_s;
}

void TstStaticDocument::charsetParameter()
{
    QFETCH(QString, contentType);
    QFETCH(QString, charset);
    QCOMPARE(zv::charsetParameter(contentType), charset);
}

// A page whose parse needs more memory than its limit fails with a message,
// and leaves nothing behind: the next page parses as usual. (Parsed whole:
// read in parts, these pages fit; tst_pageparts has the limit of a part.)
void TstStaticDocument::memoryLimit_data()
{
    // Each row gives the number of EMBED elements, the limit in MiB and whether the parse should
    // succeed. For example, 100,000 elements fit in 64 MiB but not in 8.
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("limitMiB");
    QTest::addColumn<bool>("parsed");
    QTest::newRow("small page, small limit") << 100 << 8 << true;
    QTest::newRow("100,000 elements within 64 MiB") << 100000 << 64 << true;
    QTest::newRow("100,000 elements past 8 MiB") << 100000 << 8 << false;
    QTest::newRow("1,000,000 elements past 64 MiB") << 1000000 << 64 << false;
}

void TstStaticDocument::memoryLimit()
{
    QFETCH(int, elements);
    QFETCH(int, limitMiB);
    QFETCH(bool, parsed);
    // The page is a body followed by N EMBED elements, which yields N + 3 elements once HTML, HEAD
    // and BODY are added.
    const QByteArray page = "<body>" + QByteArray("<embed src=a.swf>").repeated(elements);
    // The limit is given in bytes, so 64 MiB gives 64 * 1024 * 1024 = 67,108,864.
    const std::size_t limit = std::size_t(limitMiB) * 1024 * 1024;
    PageReading whole;
    whole.memoryLimit = limit;
    whole.partBytes = 0;
    try {
        // Either the document builds, and the row must expect success, or a RuntimeError comes out
        // whose message names the limit in MiB. If a row expected success, QVERIFY2 reports that
        // message.
        const StaticDocument doc(page, u"http://host/p.html"_s, QString(), whole);
        QVERIFY(parsed);
        QCOMPARE(doc.allLength(), elements + 3); // html, head, body
        QCOMPARE(doc.src(doc.allLength() - 1), u"a.swf"_s);
    } catch (const RuntimeError& e) {
        QVERIFY2(!parsed, qPrintable(e.message()));
        QCOMPARE(e.message(), u"the page needs more than %1 MiB of memory to read"_s.arg(limitMiB));
    }
    // A second document, built after the failure with the same limit, must list HTML, HEAD, BODY
    // and EMBED (4 elements) with its own src, which shows the failed parse left no state behind.
    const StaticDocument next("<body><embed src=b.swf>", u"http://host/q.html"_s, QString(), limit);
    QCOMPARE(next.allLength(), 4);
    QCOMPARE(next.src(3), u"b.swf"_s);
}

void TstStaticDocument::readsOutOfRangeFail()
{
    // Valid indices run from 0 to allLength() - 1. Using allLength() itself, a negative index or
    // one far past the end throws RuntimeError from tagName, innerHTML and src alike.
    const StaticDocument doc("<p>x</p>", u"http://host/"_s);
    QVERIFY_THROWS_EXCEPTION(RuntimeError, doc.tagName(doc.allLength()));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, doc.innerHTML(-1));
    QVERIFY_THROWS_EXCEPTION(RuntimeError, doc.src(100));
}

// A page of many elements lists every one of them, last one included.
void TstStaticDocument::largePageListsEveryElement()
{
    // Each block adds a DIV and a SPAN, and the explicit html and body tags add no duplicates.
    // 20,000 blocks therefore give 40,000 + 3 = 40,003 elements, and the last is a SPAN.
    QByteArray html("<html><body>");
    const int blocks = 20000;
    for (int i = 0; i < blocks; ++i)
        html += "<div><span>x</span></div>";
    html += "</body></html>";
    const StaticDocument doc(html, u"http://host/"_s);
    QCOMPARE(doc.allLength(), 3 + 2 * blocks);
    QCOMPARE(doc.tagName(doc.allLength() - 1), u"SPAN"_s);
}

// Elements nested deeper than the limit lose their tags (and their end tags),
// so their content joins the element at the limit; movie elements stay;
// markup that is not that deep is left as it is.
void TstStaticDocument::nestingLimit_data()
{
    // limitNesting works on raw bytes and returns bytes, and these rows use a depth limit of 2.
    // Text inside comments, scripts, quoted attribute values and after plaintext is not read as
    // tags. Elements closed implicitly (li, p, option, optgroup), void elements and self-closed
    // elements do not add depth. Names are matched in any case, but kept tags keep their written
    // case.
    QTest::addColumn<QByteArray>("html");
    QTest::addColumn<QByteArray>("limited");
    QTest::newRow("within the limit") << QByteArray("<div><span>x</span></div><p>y</p>")
                                      << QByteArray("<div><span>x</span></div><p>y</p>");
    // The outer div is at depth 1 and the next at depth 2. The third div would be at depth 3,
    // above the limit, so its start tag and the end tag that closes it are both dropped.
    QTest::newRow("one too deep") << QByteArray("<div><div><div>x</div></div></div>")
                                  << QByteArray("<div><div>x</div></div>");
    QTest::newRow("siblings beyond the limit") << QByteArray("<b><i><u>1</u><u>2</u></i></b><u>3</u>")
                                               << QByteArray("<b><i>12</i></b><u>3</u>");
    // The OBJECT, its PARAM and the EMBED are kept even beyond depth 2. Only the plain div around
    // the EMBED is dropped.
    QTest::newRow("movie elements kept")
        << QByteArray("<div><div><object><param name=movie value=a.swf><div><embed src=b.swf></div></object></div></div>")
        << QByteArray("<div><div><object><param name=movie value=a.swf><embed src=b.swf></object></div></div>");
    QTest::newRow("elements left open do not count")
        << QByteArray("<ul><li><p>a<li><p>b<li><p>c</ul><div>x</div>")
        << QByteArray("<ul><li><p>a<li><p>b<li><p>c</ul><div>x</div>");
    QTest::newRow("options left open do not count")
        << QByteArray("<div><select><optgroup><option>a<option>b<optgroup><option>c</select></div>")
        << QByteArray("<div><select><optgroup><option>a<option>b<optgroup><option>c</select></div>");
    QTest::newRow("void and self-closed elements do not count")
        << QByteArray("<div><br><img src=x><svg/><hr></div><div><div><i>y</i></div></div>")
        << QByteArray("<div><br><img src=x><svg/><hr></div><div><div>y</div></div>");
    // The i at depth 3 is dropped. </div> also closes the open span, so the b that follows is back
    // at depth 1 and is kept.
    QTest::newRow("end tag closes what it implies")
        << QByteArray("<div><span><i>a</div><b>b</b>") << QByteArray("<div><span>a</div><b>b</b>");
    QTest::newRow("stray end tags kept") << QByteArray("</div></b><div>x</div></div>")
                                         << QByteArray("</div></b><div>x</div></div>");
    QTest::newRow("tags in a comment") << QByteArray("<div><div><!-- <div><div> --><i>x</i></div></div>")
                                       << QByteArray("<div><div><!-- <div><div> -->x</div></div>");
    QTest::newRow("tags in a script") << QByteArray("<div><div><script>'<div><div>'</script></div></div>")
                                      << QByteArray("<div><div><script>'<div><div>'</script></div></div>");
    QTest::newRow("> in a quoted attribute") << QByteArray("<div title='a>b'><div title=\"<i>\"><i>x</i></div></div>")
                                             << QByteArray("<div title='a>b'><div title=\"<i>\">x</div></div>");
    // dIv is the third level and is dropped together with </DIV>, the first end tag, which is the
    // one that closes it. The two remaining end tags stay as written.
    QTest::newRow("case of names") << QByteArray("<DIV><Div><dIv>x</DIV></div></Div>")
                                   << QByteArray("<DIV><Div>x</div></Div>");
    QTest::newRow("unterminated tag left as it is") << QByteArray("<div><div><div title='x") << QByteArray("<div><div><div title='x");
    QTest::newRow("plaintext ends the markup") << QByteArray("<div><div><plaintext><div><div>")
                                               << QByteArray("<div><div><plaintext><div><div>");
}

// The small limit of 2 keeps each row short. deepPagesParseInLinearTime covers pageNestingLimit on
// real pages.
void TstStaticDocument::nestingLimit()
{
    QFETCH(QByteArray, html);
    QFETCH(QByteArray, limited);
    QCOMPARE(limitNesting(html, 2), limited);
}

// Nesting that makes the parser's cost grow with the square of the depth is
// cut at the limit: a page of 100,000 nested DIVs parses in linear time, and
// the movies inside are all still there.
void TstStaticDocument::deepPagesParseInLinearTime_data()
{
    // Counts are given relative to pageNestingLimit, so the rows follow any change to it. The
    // extra one or two elements are the movie elements kept past the cut.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("elements"); // document.all after html, head and body
    QTest::newRow("100,000 DIVs")
        << QByteArray("<div>").repeated(100000) + "<embed src=\"a.swf\">" << pageNestingLimit + 1;
    QTest::newRow("100,000 DIVs, closed")
        << QByteArray("<div>").repeated(100000) + "<embed src=\"a.swf\">" + QByteArray("</div>").repeated(100000)
        << pageNestingLimit + 1;
    QTest::newRow("100,000 DIVs in an OBJECT")
        << "<object><param name=\"movie\" value=\"x.swf\">" + QByteArray("<div>").repeated(100000) + "</object>"
        << pageNestingLimit + 1;
    QTest::newRow("50,000 blockquotes with an OBJECT at the bottom")
        << QByteArray("<blockquote>").repeated(50000) + "<object><param name=\"movie\" value=\"x.swf\"></object>"
        << pageNestingLimit + 2;
}

void TstStaticDocument::deepPagesParseInLinearTime()
{
    QFETCH(QByteArray, body);
    QFETCH(int, elements);
    QElapsedTimer clock;
    clock.start();
    // The body is wrapped in html, head and body, which explains the 3 added to the row's count.
    const StaticDocument doc("<html><head></head><body>" + body + "</body></html>", u"http://host/p.htm"_s);
    const qint64 elapsed = clock.elapsed();
    qInfo("%lld ms", elapsed);
    QCOMPARE(doc.allLength(), 3 + elements);
    // At least one movie element must survive the cut.
    QVERIFY(indexOf(doc, u"EMBED"_s) >= 0 || indexOf(doc, u"OBJECT"_s) >= 0);
    // Elapsed time under 10 seconds is the check for linear cost. The time is also printed through
    // qInfo so runs can be compared.
    QVERIFY2(elapsed < 10000, qPrintable(QString::number(elapsed)));
}

QTEST_GUILESS_MAIN(TstStaticDocument)
#include "tst_staticdocument.moc"
