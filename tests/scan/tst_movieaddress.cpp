/*
 * Data-driven tests of the scan's address handling: each _data function fills a table whose rows
 * the matching test fetches one at a time. extractSrcValue is pinned down on single fragments,
 * funSrcPath and AddressResolver on page and base addresses, and the two are chained on whole
 * fragments; decodeCharacterReferences is checked on named and numeric references. SourceSearch,
 * built once over a whole text, must give for every fragment and splice point what extractSrcValue
 * gives on FragmentText of that fragment, and on two thousand nested OBJECTs must read the text
 * only a bounded number of times.
 */
#include "library/scan/charrefs.h"
#include "library/scan/asciitext.h"
#include "library/scan/movieaddress.h"
#include "library/scan/sourcesearch.h"
#include <QTest>

using namespace zv;
using namespace Qt::StringLiterals;

// The source-attribute scanner, the address resolver and the decoding of
// escaped attribute values, case by case.
class TstMovieAddress : public QObject {
    Q_OBJECT

private slots:
    void extractSrcValue_data();
    void extractSrcValue();
    void funSrcPath_data();
    void funSrcPath();
    void extractThenResolve_data();
    void extractThenResolve();
    void decodeCharacterReferences_data();
    void decodeCharacterReferences();
    void sourceSearchAsEachFragment_data();
    void sourceSearchAsEachFragment();
    void sourceSearchReadsNestedMarkupOnce_data();
    void sourceSearchReadsNestedMarkupOnce();
};

void TstMovieAddress::extractSrcValue_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("value");

    // Rows give the fragment, whether a value is expected, and that value; the value column is
    // ignored when none is found.
    QTest::newRow("apostrophes") << "src='movie.swf'" << true << "movie.swf";
    QTest::newRow("double quotes") << "src=\"movie.swf\"" << true << "movie.swf";
    // An unquoted value ends at the first space or '>', and a quoted one at its own closing quote,
    // so the other quote sign may sit inside it.
    QTest::newRow("unquoted up to a blank") << "src=a.swf width=10" << true << "a.swf";
    QTest::newRow("unquoted up to >") << "src=/swf/a.swf>" << true << "/swf/a.swf";
    QTest::newRow("blanks around =") << "src = 'Movie.SWF'" << true << "Movie.SWF";
    QTest::newRow("many blanks around =") << "SRC    =    \"x.swf\"" << true << "x.swf";
    QTest::newRow("attribute name in any case") << "<EMBED SrC='Case.Swf'>" << true << "Case.Swf";
    QTest::newRow("apostrophe inside double quotes") << "src=\"it's.swf\"" << true << "it's.swf";
    QTest::newRow("double quote inside apostrophes") << "src='a\"b.swf'" << true << "a\"b.swf";
    // The attribute name is matched as SRC anywhere, in any case, followed by spaces and '=', so
    // lowsrc and dataSRC count and the first match wins, while a SRC not followed by '=' (as in
    // srcset) is passed over and the search goes on.
    QTest::newRow("lowsrc counts") << "<img lowsrc='low.swf' src='high.swf'>" << true << "low.swf";
    QTest::newRow("dataSRC with blanks") << "dataSRC  =  'd.swf'" << true << "d.swf";
    QTest::newRow("SRC not followed by = is skipped") << "SRC is here: src='a.swf'" << true << "a.swf";
    QTest::newRow("srcset then src") << "<img srcset=x.png src='s.swf'>" << true << "s.swf";
    QTest::newRow("only SRC without =") << "the src of it" << false << "";
    QTest::newRow("SRC at the very end") << "movie src" << false << "";
    QTest::newRow("SRC and blanks at the end") << "movie src   x" << false << "";
    QTest::newRow("no source attribute") << "<param name=quality value=high>" << false << "";
    // An empty value, whether quoted, unquoted or missing after '=', gives no result.
    QTest::newRow("empty apostrophes") << "src=''" << false << "";
    QTest::newRow("empty double quotes") << "src=\"\" width=1>" << false << "";
    QTest::newRow("empty unquoted") << "src=>" << false << "";
    QTest::newRow("nothing after =") << "src=" << false << "";
    QTest::newRow("only blanks after =, trimmed away") << "src=    " << false << "";
    // A value needs its end: an unclosed quote, or an unquoted value reaching the end of the
    // fragment, gives no result.
    QTest::newRow("apostrophe not closed") << "src='a.swf>" << false << "";
    QTest::newRow("double quote not closed") << "src=\"a.swf width=1>" << false << "";
    QTest::newRow("unquoted runs to the end") << "src=a.swf" << false << "";
    // The fragment is trimmed before the scan, so trailing blanks cannot end an unquoted value,
    // while leading ones do no harm.
    QTest::newRow("trailing blank is trimmed, so unterminated") << "  src=a.swf  " << false << "";
    QTest::newRow("leading blanks trimmed") << "   src=a.swf>" << true << "a.swf";
    // Only the space counts as a blank: a tab before '=' breaks the match, and after '=' a tab,
    // like CR and LF, becomes part of the value.
    QTest::newRow("tab is not a blank before =") << "src\t='a.swf'" << false << "";
    QTest::newRow("tab is part of an unquoted value") << "src=\ta.swf>" << true << "\ta.swf";
    QTest::newRow("line break inside quotes kept") << "src='a\nb.swf'" << true << "a\nb.swf";
    QTest::newRow("line break ends nothing unquoted") << "src=a\r\nb.swf>" << true << "a\r\nb.swf";
    QTest::newRow("first source attribute wins") << "src='one.swf' src='two.swf'" << true << "one.swf";
    QTest::newRow("case kept") << "SRC='HTTP://Host/Dir/A.SWF'" << true << "HTTP://Host/Dir/A.SWF";
    QTest::newRow("Chinese file name") << u"src='动画.swf'"_s << true << u"动画.swf"_s;
    // A space inside an unquoted address ends it, so only 'my' comes back.
    QTest::newRow("embed fragment with blank in address") << "src=my movie.swf>" << true << "my";
    // The shape a movie parameter takes once its VALUE is rewritten to ' src', leaving two spaces
    // before src.
    QTest::newRow("rewritten movie parameter")
        << "<PARAM NAME='Movie'  src='a.swf'>" << true << "a.swf";
}

void TstMovieAddress::extractSrcValue()
{
    QFETCH(QString, fragment);
    QFETCH(bool, found);
    QFETCH(QString, value);
    const std::optional<QString> got = zv::extractSrcValue(fragment);
    // Presence is compared first; the value is compared only when one is expected, since an empty
    // optional must not be dereferenced.
    QCOMPARE(got.has_value(), found);
    if (found)
        QCOMPARE(*got, value);
}

void TstMovieAddress::funSrcPath_data()
{
    // Rows give the movie address, the page, the declared base (empty for none) and the resolved
    // address, or an empty string when nothing can be resolved.
    QTest::addColumn<QString>("src");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("baseHref");
    QTest::addColumn<QString>("expected");

    // Relative paths after the page's directory.
    QTest::newRow("query dropped first") << "movie.swf" << "http://host/dir/page.html?x=1" << "" << "http://host/dir/movie.swf";
    QTest::newRow("query holding a slash") << "a.swf" << "http://host/dir/p.htm?next=/x/y" << "" << "http://host/dir/a.swf";
    QTest::newRow("case kept") << "Movie.SWF" << "http://host/d/p.htm" << "" << "http://host/d/Movie.SWF";
    // Dot segments and doubled slashes are not normalised: the page is cut after its last slash
    // and the movie address appended verbatim.
    QTest::newRow("dot-dot kept") << "../a.swf" << "http://host/dir/p.htm" << "" << "http://host/dir/../a.swf";
    QTest::newRow("dot kept") << "./a.swf" << "http://host/dir/p.htm" << "" << "http://host/dir/./a.swf";
    QTest::newRow("page is a directory") << "a.swf" << "http://host/dir/" << "" << "http://host/dir/a.swf";
    QTest::newRow("double slash in page path") << "a.swf" << "http://host/a//b.html" << "" << "http://host/a//a.swf";
    // With no slash to cut at, the whole page is kept and a slash is added before the movie
    // address.
    QTest::newRow("page without a slash") << "a.swf" << "page.htm" << "" << "page.htm/a.swf";
    QTest::newRow("local file page") << "a.swf" << "file:///C:/x/y.htm" << "" << "file:///C:/x/a.swf";
    QTest::newRow("query of the movie kept") << "a.swf?v=2#t" << "http://host/d/p.htm" << "" << "http://host/d/a.swf?v=2#t";
    // The fragment of the page goes as the query does.
    QTest::newRow("fragment dropped") << "a.swf" << "http://host/dir/p.htm#top" << "" << "http://host/dir/a.swf";
    QTest::newRow("fragment holding a slash") << "a.swf" << "http://host/dir/p.htm#/view/1" << "" << "http://host/dir/a.swf";
    // Whichever of '#' and '?' comes first ends the page's path, so here the '?' and the slash
    // after it go with the fragment.
    QTest::newRow("fragment before query") << "a.swf" << "http://host/dir/p.htm#x?y=/z" << "" << "http://host/dir/a.swf";
    // A page with no path is its own directory.
    QTest::newRow("page without path") << "a.swf" << "http://host" << "" << "http://host/a.swf";
    // The path counts as empty even when a port and a query follow the host, and the slash goes
    // after the port.
    QTest::newRow("page without path, with port") << "a.swf" << "http://host:8080?x=1" << "" << "http://host:8080/a.swf";

    // Absolute addresses: any scheme.
    QTest::newRow("http unchanged") << "http://other/a.swf" << "http://host/d/p.htm" << "" << "http://other/a.swf";
    QTest::newRow("FILE unchanged") << "FILE:///c:/a.swf" << "http://host/d/p.htm" << "" << "FILE:///c:/a.swf";
    QTest::newRow("https unchanged") << "https://host/a.swf" << "http://host/dir/p.htm" << "" << "https://host/a.swf";
    QTest::newRow("HTTPS unchanged") << "HTTPS://host/a.swf" << "http://host/dir/p.htm" << "" << "HTTPS://host/a.swf";
    QTest::newRow("ftp unchanged") << "ftp://files/a.swf" << "http://host/dir/p.htm" << "" << "ftp://files/a.swf";
    // Any address starting with a scheme is kept as is, in any case, the scheme taking letters,
    // digits and '+'.
    QTest::newRow("scheme with digits and plus") << "svn+ssh2://h/a.swf" << "http://host/p.htm" << "" << "svn+ssh2://h/a.swf";
    // A colon after a slash does not make a scheme, so the address stays relative to the page's
    // directory.
    QTest::newRow("colon after a slash is no scheme") << "swf/a:b.swf" << "http://host/d/p.htm" << "" << "http://host/d/swf/a:b.swf";
    QTest::newRow("colon after a dot-free name") << "a.swf?t=1:2" << "http://host/d/p.htm" << "" << "http://host/d/a.swf?t=1:2";

    // Network-path references take the page's scheme.
    QTest::newRow("//cdn on http") << "//cdn/a.swf" << "http://host/dir/p.htm" << "" << "http://cdn/a.swf";
    QTest::newRow("//cdn on https") << "//cdn/a.swf" << "https://host/dir/p.htm" << "" << "https://cdn/a.swf";
    // With no scheme on the page there is nothing to prepend, and the address comes back
    // unchanged.
    QTest::newRow("//cdn on a page without scheme") << "//cdn/a.swf" << "dir/p.htm" << "" << "//cdn/a.swf";

    // Root-relative addresses against scheme and authority.
    QTest::newRow("root-relative") << "/swf/a.swf" << "http://host/dir/p.htm" << "" << "http://host/swf/a.swf";
    QTest::newRow("root-relative, page at root") << "/a.swf" << "http://host/" << "" << "http://host/a.swf";
    QTest::newRow("root-relative, page without path") << "/a.swf" << "http://host" << "" << "http://host/a.swf";
    QTest::newRow("root-relative, page with // in path") << "/a.swf" << "http://host/a//b.html" << "" << "http://host/a.swf";
    // Scheme and authority, with user, password and port, are kept and everything after them
    // replaced.
    QTest::newRow("root-relative, user and port") << "/a.swf" << "http://u:p@host:81/x/y" << "" << "http://u:p@host:81/a.swf";
    QTest::newRow("root-relative, drive root kept") << "/a.swf" << "file:///C:/x/y.htm" << "" << "file:///C:/a.swf";
    QTest::newRow("root-relative, Linux file") << "/a.swf" << "file:///home/u/p.html" << "" << "file:///a.swf";
    QTest::newRow("root-relative, query with slashes") << "/a.swf" << "http://host/d/p?u=//x/y" << "" << "http://host/a.swf";
    // A page without scheme has its first path segment taken as the part to keep, and one with no
    // slash has none, so the result is empty.
    QTest::newRow("root-relative, page without scheme") << "/a.swf" << "dir/sub/p.htm" << "" << "dir/a.swf";
    QTest::newRow("root-relative, nothing to cut") << "/a.swf" << "page.htm" << "" << "";
    // A bare slash resolves to nothing, not to the page's root.
    QTest::newRow("a bare slash gives nothing") << "/" << "http://host/dir/p.htm" << "" << "";

    // A declared base address.
    QTest::newRow("base absolute") << "a.swf" << "http://host/dir/p.htm" << "http://cdn/m/" << "http://cdn/m/a.swf";
    QTest::newRow("base file name dropped") << "a.swf" << "http://host/dir/p.htm" << "http://cdn/m/index.htm" << "http://cdn/m/a.swf";
    QTest::newRow("base with query and fragment") << "a.swf" << "http://host/p.htm" << "http://cdn/m/x.htm?q=/1#f" << "http://cdn/m/a.swf";
    // A relative, root-relative or network-path base is first resolved against the page, and the
    // movie is then resolved against that result.
    QTest::newRow("base relative to the page") << "a.swf" << "http://host/dir/p.htm" << "sub/" << "http://host/dir/sub/a.swf";
    QTest::newRow("base root-relative") << "a.swf" << "http://host/dir/p.htm" << "/m/" << "http://host/m/a.swf";
    QTest::newRow("base network-path") << "a.swf" << "https://host/dir/p.htm" << "//cdn/m/" << "https://cdn/m/a.swf";
    // Root-relative and network-path movie addresses take their root or scheme from the base, not
    // the page, and an absolute one ignores both.
    QTest::newRow("root-relative against base") << "/a.swf" << "http://host/dir/p.htm" << "http://cdn/m/" << "http://cdn/a.swf";
    QTest::newRow("network-path against base") << "//x/a.swf" << "http://host/dir/p.htm" << "https://cdn/m/" << "https://x/a.swf";
    QTest::newRow("absolute ignores base") << "http://o/a.swf" << "http://host/dir/p.htm" << "http://cdn/m/" << "http://o/a.swf";
    QTest::newRow("base without path") << "a.swf" << "http://host/dir/p.htm" << "http://cdn" << "http://cdn/a.swf";
    // A base of '/' sends relative movies to the root of the page's site.
    QTest::newRow("base is the site root") << "movies/a.swf" << "http://host/dir/sub/p.htm" << "/" << "http://host/movies/a.swf";
    QTest::newRow("base is the root, page at root") << "a.swf" << "http://host/p.htm" << "/" << "http://host/a.swf";
    QTest::newRow("base is the root of a file page") << "a.swf" << "file:///home/u/p.html" << "/" << "file:///a.swf";
    QTest::newRow("base root, root-relative movie") << "/m/a.swf" << "http://host/dir/p.htm" << "/" << "http://host/m/a.swf";
    // Against a page with nothing to cut, the root base behaves like no base: the movie is
    // appended after the whole page.
    QTest::newRow("base root, nothing to cut") << "a.swf" << "page.htm" << "/" << "page.htm/a.swf";
    // A page from the web cannot move its base to another scheme.
    QTest::newRow("file base on an http page") << "passwd#.swf" << "http://host/dir/p.htm" << "file:///etc/" << "http://host/dir/passwd#.swf";
    QTest::newRow("FILE base on an https page") << "a.swf" << "https://host/dir/p.htm" << "FILE:///etc/" << "https://host/dir/a.swf";
    // A refused base is dropped entirely, the movie then resolving against the page, root-relative
    // ones included.
    QTest::newRow("file base, root-relative movie") << "/etc/passwd" << "http://host/dir/p.htm" << "file:///x/" << "http://host/etc/passwd";
    // A data: base is refused on a web page just as a file one is.
    QTest::newRow("data base on an http page") << "a.swf" << "http://host/dir/p.htm" << "data:text/html,x/" << "http://host/dir/a.swf";
    // Moving from http to https is allowed, and a file page may take either an http or a file
    // base.
    QTest::newRow("https base on an http page") << "a.swf" << "http://host/dir/p.htm" << "https://cdn/m/" << "https://cdn/m/a.swf";
    QTest::newRow("http base on a file page") << "a.swf" << "file:///home/u/saved.html" << "http://orig/m/" << "http://orig/m/a.swf";
    QTest::newRow("file base on a file page") << "a.swf" << "file:///home/u/saved.html" << "file:///srv/m/" << "file:///srv/m/a.swf";
}

void TstMovieAddress::funSrcPath()
{
    QFETCH(QString, src);
    QFETCH(QString, page);
    QFETCH(QString, baseHref);
    QFETCH(QString, expected);
    QCOMPARE(zv::funSrcPath(src, page, baseHref), expected);
    // The page's resolver, made once for all its values, resolves alike.
    QCOMPARE(AddressResolver(page, baseHref).resolve(src), expected);
}

// The table of fragments and the addresses their rows get.
void TstMovieAddress::extractThenResolve_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("expected"); // empty: no row

    QTest::newRow("query dropped") << "src='movie.swf'" << "http://host/dir/page.html?x=1" << "http://host/dir/movie.swf";
    QTest::newRow("blanks around =") << "src = 'Movie.SWF'" << "http://host/d/p.htm" << "http://host/d/Movie.SWF";
    QTest::newRow("unquoted") << "src=a.swf width=10" << "http://host/d/p.htm" << "http://host/d/a.swf";
    QTest::newRow("embed fragment") << "src=/swf/a.swf>" << "http://host/dir/p.htm" << "http://host/swf/a.swf";
    // An empty value finds nothing, so no address is made and the row's expected string is empty.
    QTest::newRow("empty") << "src=''" << "http://host/d/p.htm" << "";
    QTest::newRow("absolute http") << "src='http://other/a.swf'" << "http://host/d/p.htm" << "http://other/a.swf";
    QTest::newRow("absolute file") << "src='FILE:///c:/a.swf'" << "http://host/d/p.htm" << "FILE:///c:/a.swf";
    QTest::newRow("network path takes the scheme") << "src='//cdn/a.swf'" << "http://host/d/p.htm" << "http://cdn/a.swf";
    QTest::newRow("https unchanged") << "src='https://host/a.swf'" << "http://host/dir/p.htm" << "https://host/a.swf";
    QTest::newRow("dot-dot kept") << "src='../a.swf'" << "http://host/dir/p.htm" << "http://host/dir/../a.swf";
    QTest::newRow("root-relative on a page without path") << "src='/a.swf'" << "http://host" << "http://host/a.swf";
}

void TstMovieAddress::extractThenResolve()
{
    QFETCH(QString, fragment);
    QFETCH(QString, page);
    QFETCH(QString, expected);
    const std::optional<QString> value = zv::extractSrcValue(fragment);
    // No base is passed here, so each address resolves against the page alone.
    const QString address = value ? zv::funSrcPath(*value, page) : QString();
    QCOMPARE(address, expected);
}

void TstMovieAddress::decodeCharacterReferences_data()
{
    // Rows give the raw attribute text and its decoded form.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("nothing to decode") << "a.swf?x=1" << "a.swf?x=1";
    QTest::newRow("amp") << "a.swf?x=1&amp;y=2" << "a.swf?x=1&y=2";
    QTest::newRow("quot") << "&quot;q&quot;.swf" << "\"q\".swf";
    QTest::newRow("apos lt gt") << "&apos;&lt;&gt;" << "'<>";
    QTest::newRow("nbsp") << "a&nbsp;b.swf" << u"a\u00A0b.swf"_s;
    // Decoding makes a single pass, so '&amp;amp;' becomes '&amp;' and is not decoded again.
    QTest::newRow("decoded once only") << "&amp;amp;" << "&amp;";
    QTest::newRow("decimal") << "a&#38;b" << "a&b";
    QTest::newRow("hex") << "a&#x26;b&#X41;" << "a&bA";
    // A numeric reference may drop its semicolon, ending at the first non-digit, while a named one
    // needs it and is left as text without one.
    QTest::newRow("decimal without semicolon") << "&#65;B" << "AB";
    QTest::newRow("Chinese by number") << "&#21160;&#x753B;.swf" << u"动画.swf"_s;
    // Numbers beyond U+10FFFF, zero and surrogate values all become the replacement character
    // U+FFFD.
    QTest::newRow("beyond Unicode") << "&#x110000;" << u"\uFFFD"_s;
    QTest::newRow("zero") << "&#0;" << u"\uFFFD"_s;
    QTest::newRow("surrogate") << "&#xD800;" << u"\uFFFD"_s;
    // Numbers 128 to 159 are read as Windows-1252 bytes, so 128 gives the euro sign and 0x99 the
    // trade mark sign.
    QTest::newRow("C1 range reads as Windows-1252") << "&#128;&#x99;" << u"\u20AC\u2122"_s;
    // A code point above U+FFFF comes back as a surrogate pair, compared against the same
    // character built from UTF-8.
    QTest::newRow("astral") << "&#x1F600;" << QString::fromUtf8("\xF0\x9F\x98\x80");
    QTest::newRow("unknown name kept") << "&copy2;&unknown;" << "&copy2;&unknown;";
    QTest::newRow("name without semicolon kept") << "a&amp b" << "a&amp b";
    // An ampersand not followed by a known reference is kept, as are '&#' and '&#x' with no
    // digits.
    QTest::newRow("lone ampersand") << "a & b &" << "a & b &";
    QTest::newRow("no digits") << "&#;&#x;" << "&#;&#x;";
}

void TstMovieAddress::decodeCharacterReferences()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(zv::decodeCharacterReferences(text), expected);
}

// One search over a text gives, for every fragment of it, as it is and with
// each VALUE in it rewritten to " src", what reading that fragment alone
// gives: above all where a fragment's search meets the rewrite.
void TstMovieAddress::sourceSearchAsEachFragment_data()
{
    // Each row is one whole text; the test derives every fragment and splice point from it.
    QTest::addColumn<QString>("whole");
    QTest::newRow("attempt's blanks run into the rewrite") << u"<p>src   VALUE=\"a.swf\" src=b.swf</p>"_s;
    QTest::newRow("attempt ends right before the rewrite") << u"srcVALUE=x.swf src='y.swf'"_s;
    QTest::newRow("the rewrite's own src, then =") << u"movie VALUE  = 'm.swf' src=n.swf"_s;
    QTest::newRow("the rewrite's own src, then SRC") << u"movie VALUE  src='m.swf'"_s;
    QTest::newRow("the rewrite's own src, then blanks to the end") << u"movie VALUE    "_s;
    QTest::newRow("value quoted across the rewrite") << u"src='a VALUE b' src=\"c VALUE d\" VALUE"_s;
    QTest::newRow("unquoted value up to the rewrite") << u"src=abcVALUE=x src= VALUE>x"_s;
    QTest::newRow("blanks after = up to the rewrite") << u"src=   VALUE ='q.swf' x"_s;
    QTest::newRow("failed attempts before and after") << u"srcsrc= src x srcsrc VALUE src src=z.swf"_s;
    QTest::newRow("nested OBJECT markup") << u"<object>srcx <object>src <param name=\"movie\" value=\"a.swf\"></object> </object>"_s;
    QTest::newRow("no source at all") << u"<object><param name=\"movie\" value=\"\"></object>"_s;
    QTest::newRow("trailing blanks") << u"src=a.swf   src='b   VALUE   "_s;
}

void TstMovieAddress::sourceSearchAsEachFragment()
{
    QFETCH(QString, whole);
    QList<qsizetype> values;
    // Collects every position where indexOfUpper finds VALUE, each a place where a fragment may be
    // rewritten.
    for (qsizetype at = indexOfUpper(whole, u"VALUE"); at >= 0; at = indexOfUpper(whole, u"VALUE", at + 1))
        values << at;
    // Guards the table: a text holding VALUE in any case must yield at least one position, else
    // the rewritten fragments would go untested.
    QVERIFY(!values.isEmpty() || !whole.contains(u"VALUE"_s, Qt::CaseInsensitive));
    SourceSearch search(whole);
    // Every pair of begin and end, empty fragments included, is checked against the same search
    // object, begin running down from the end of the text.
    for (qsizetype begin = whole.size(); begin >= 0; --begin) {
        for (qsizetype end = begin; end <= whole.size(); ++end) {
            // The reference answer reads the fragment alone through FragmentText; the search must
            // agree on presence and value alike.
            QCOMPARE(search.value(begin, end), zv::extractSrcValue(FragmentText(whole, begin, end)));
            for (qsizetype v : values) {
                // Only a VALUE wholly inside the fragment, its five characters ending by end, is
                // offered as the splice point.
                if (v >= begin && v + 5 <= end)
                    QCOMPARE(search.value(begin, end, v), zv::extractSrcValue(FragmentText(whole, begin, end, v)));
            }
        }
    }
}

// OBJECTs nested two thousand deep, as the scan reads them: each OBJECT's
// markup holds every one inside it. The search reads the text a few times in
// all, where reading each fragment on its own reads the square of it.
void TstMovieAddress::sourceSearchReadsNestedMarkupOnce_data()
{
    QTest::addColumn<QString>("before");   // at each level, before the nested OBJECT
    QTest::addColumn<QString>("innermost");
    QTest::addColumn<QString>("after");    // at each level, after it
    QTest::newRow("EMBED at the bottom") << QString() << u"<embed src=\"e.swf\">"_s << QString();
    QTest::newRow("movie parameter at the bottom") << QString() << u"<param name=\"movie\" value=\"m.swf\">"_s << QString();
    QTest::newRow("a failed attempt at every level")
        << u"srcx src "_s << u"<param name=\"movie\" value=\"m.swf\">"_s << u" src"_s;
    QTest::newRow("a quoted value at every level, closed one level down")
        << u"src='"_s << u"<embed src=\"e.swf\">"_s << QString();
    QTest::newRow("an empty value at every level") << u"src= "_s << u"<embed src=\"e.swf\">"_s << u"src=>"_s;
    QTest::newRow("blanks at every level's end") << u"x"_s << u"<param name=\"movie\" value=\"m.swf\">"_s << u"     "_s;
    QTest::newRow("a movie parameter at every level")
        << u"<param name=\"movie\" value=\"m.swf\">"_s << QString() << QString();
}

void TstMovieAddress::sourceSearchReadsNestedMarkupOnce()
{
    QFETCH(QString, before);
    QFETCH(QString, innermost);
    QFETCH(QString, after);
    // Two thousand levels make fragments that together hold far more characters than the text, so
    // a search that reads each fragment anew would show.
    const int depth = 2000;
    QString whole;
    QList<qsizetype> begins;
    for (int level = 0; level < depth; ++level) {
        whole += before + u"<object>"_s;
        // Each level's fragment begins just after its own '<object>' tag.
        begins << whole.size();
    }
    whole += innermost;
    QList<qsizetype> ends(depth);
    for (int level = depth - 1; level >= 0; --level) {
        // Levels are closed innermost first, so each level's fragment ends just before its own
        // '</object>' and holds every deeper level.
        ends[level] = whole.size();
        whole += u"</object>"_s + after;
    }

    SourceSearch search(whole);
    qint64 alone = 0;
    int found = 0;
    for (int level = 0; level < depth; ++level) {
        // The fragment as the scan takes it: as it is when it holds an
        // EMBED, else with its first VALUE after MOVIE rewritten.
        const QStringView markup = QStringView(whole).mid(begins[level], ends[level] - begins[level]);
        // -1 means the fragment is taken as it is, with no rewrite.
        qsizetype splice = -1;
        if (indexOfUpper(markup, u"EMBED ") < 0) {
            const qsizetype movie = indexOfUpper(markup, u"MOVIE");
            const qsizetype value = movie < 0 ? -1 : indexOfUpper(markup, u"VALUE", movie);
            // A fragment with neither EMBED nor a VALUE after MOVIE is skipped and not counted.
            if (value < 0)
                continue;
            // The splice is an offset in the whole text, not in the fragment.
            splice = begins[level] + value;
        }
        const std::optional<QString> got = search.value(begins[level], ends[level], splice);
        QCOMPARE(got, zv::extractSrcValue(FragmentText(whole, begins[level], ends[level], splice)));
        found += got ? 1 : 0;
        // Sums the characters that reading each fragment on its own would read.
        alone += ends[level] - begins[level];
    }
    qInfo("%lld characters, read %lld times in all by the search; %lld characters in the fragments, %d values",
          qint64(whole.size()), search.charactersRead(), alone, found);
    // With nothing before or after, each level adds 17 characters of tags, so the fragment of
    // level k spans roughly (2000 - k) x 17 of them and the sum comes near 1000 times the text,
    // far above 100.
    QVERIFY(alone > 100 * qint64(whole.size())); // reading each fragment alone would be quadratic
    // The search itself must stay within six readings of the text, however many fragments are
    // asked of it.
    QVERIFY2(search.charactersRead() <= 6 * qint64(whole.size()),
             qPrintable(QString::number(search.charactersRead())));
}

QTEST_GUILESS_MAIN(TstMovieAddress)
#include "tst_movieaddress.moc"
