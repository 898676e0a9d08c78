// What a page gives each movie besides its address (flashvars and size), as
// the archive records it, read from pages parsed as the command line parses them.
#include "tools/capture/capturelist.h"
#include "tools/capture/capturemovieparams.h"
#include "platform/htmldocument/staticdocument.h"

#include <QtTest>

using namespace zv;

namespace {

// Hands scanDocument the same time on every call, so the rows it builds do not depend on when the
// test runs.
class FixedClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); }
};

} // namespace

class TstMovieParams : public QObject {
    Q_OBJECT

private slots:
    void parameters_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("movie");     // the address the scan finds
        QTest::addColumn<QString>("flashvars");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        // The relative "games/a.swf" resolves under /dir/, the param name "FlashVars" is matched
        // whatever its case, and the &amp; entity comes back as a plain &.
        QTest::newRow("object with params")
            << QByteArray("<object width=\"640\" height=\"480\"><param name=\"movie\" value=\"games/a.swf\">"
                          "<param name=\"FlashVars\" value=\"level=2&amp;name=x y\"></object>")
            << "http://site.example/dir/games/a.swf" << "level=2&name=x y" << "640" << "480";
        // A root-relative src keeps its query and drops /dir/; a width of "100%" is kept as text,
        // not read as a number.
        QTest::newRow("embed attributes")
            << QByteArray("<embed src=\"/b.swf?id=7\" width=\"100%\" height=\"300\" flashvars=\"a=1\">")
            << "http://site.example/b.swf?id=7" << "a=1" << "100%" << "300";
        // When both the object and its inner embed carry values, the object's params and size win.
        QTest::newRow("embed inside object: the object's params first")
            << QByteArray("<object width=\"1\" height=\"2\"><param name=\"movie\" value=\"c.swf\">"
                          "<param name=\"flashvars\" value=\"from=param\">"
                          "<embed src=\"c.swf\" width=\"3\" height=\"4\" flashvars=\"from=embed\"></object>")
            << "http://site.example/dir/c.swf" << "from=param" << "1" << "2";
        // This object has no flashvars and no size, so all three come from the embed.
        QTest::newRow("embed inside object: the embed's when the object has none")
            << QByteArray("<object><param name=\"movie\" value=\"d.swf\">"
                          "<embed src=\"d.swf\" width=\"3\" height=\"4\" flashvars=\"from=embed\"></object>")
            << "http://site.example/dir/d.swf" << "from=embed" << "3" << "4";
        // The base element replaces the page address as the root for resolving, and a missing
        // flashvars gives an empty string.
        QTest::newRow("base href")
            << QByteArray("<base href=\"http://cdn.example/swf/\"><embed src=\"e.swf\" width=\"5\" height=\"6\">")
            << "http://cdn.example/swf/e.swf" << "" << "5" << "6";
        QTest::newRow("no size, no flashvars") << QByteArray("<embed src=\"f.swf\">") << "http://site.example/dir/f.swf"
                                               << "" << "" << "";
        // The inner movie gets width 20 and i=1 from its own object, not the outer 10 and o=1;
        // height stays empty because neither object sets one.
        QTest::newRow("nested objects keep their own params")
            << QByteArray("<object width=\"10\"><param name=\"movie\" value=\"outer.swf\">"
                          "<param name=\"flashvars\" value=\"o=1\">"
                          "<object width=\"20\"><param name=\"movie\" value=\"inner.swf\">"
                          "<param name=\"flashvars\" value=\"i=1\"></object></object>")
            << "http://site.example/dir/inner.swf" << "i=1" << "20" << "";
    }
    void parameters()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, movie);
        QFETCH(QString, flashvars);
        QFETCH(QString, width);
        QFETCH(QString, height);
        // The fragment is wrapped in a full page, and the address given here is the base that
        // every relative movie address resolves against.
        const StaticDocument doc("<html><body>" + html + "</body></html>",
                                 QStringLiteral("http://site.example/dir/page.html"), QStringLiteral("text/html"));
        // The scan finds the movie at the address the table is keyed by.
        RowCollector rows;
        qint32 count = 0;
        scanDocument(doc, rows, FixedClock(), count);
        QStringList found;
        // Both sides of each check go through movieKey, the same form the table is keyed by.
        for (const MovieRow& row : rows.rows)
            found << movieKey(QUrl(row.url));
        // On failure the message lists every key the scan produced.
        QVERIFY2(found.contains(movieKey(QUrl(movie))), qPrintable(found.join(u' ')));

        const QHash<QString, MovieParameters> table = movieParameters(doc);
        // The scan and movieParameters must agree on the key: a movie the scan finds must be in
        // the table under that key.
        QVERIFY2(table.contains(movieKey(QUrl(movie))), qPrintable(QStringList(table.keys()).join(u' ')));
        const MovieParameters parameters = table.value(movieKey(QUrl(movie)));
        QCOMPARE(parameters.flashvars, flashvars);
        QCOMPARE(parameters.width, width);
        QCOMPARE(parameters.height, height);
    }

    // Deep nesting and many elements are parsed in bounded memory and without
    // recursion.
    void hostileMarkup()
    {
        QByteArray html;
        // Twenty thousand unclosed div elements put the embed that deep inside the body.
        for (int i = 0; i < 20000; ++i)
            html += "<div>";
        html += "<embed src=\"deep.swf\" width=\"7\">";
        const StaticDocument doc("<html><body>" + html + "</body></html>", QStringLiteral("http://site.example/"),
                                 QStringLiteral("text/html"));
        const QHash<QString, MovieParameters> table = movieParameters(doc);
        const QString key = movieKey(QUrl(QStringLiteral("http://site.example/deep.swf")));
        QVERIFY(table.contains(key));
        QCOMPARE(table.value(key).width, QStringLiteral("7"));
    }
};

QTEST_GUILESS_MAIN(TstMovieParams)
#include "tst_movieparams.moc"
