/*
 * Checks the archive's on-disk layout from outside. relativePathFor turns an address into a path
 * under the archive folder, or into an empty string when the address is refused, and
 * isSafeRelativePath judges such paths. toJsonLine and Index::read write and read the index as one
 * JSON object per line. ArchiveFolder stores files and appends index lines under the folder it was
 * opened on. Most cases are QTest data rows that drive the slot of the same name without _data,
 * and each file test works in its own QTemporaryDir, often with a second one outside to show
 * nothing reaches it.
 */
#include "library/archive/archive.h"
#include "library/archive/archivefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace zv::archive;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file yields a marker that no expected content equals, so it never
    // passes as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the whole buffer was written. Truncate drops any older, longer content.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestArchiveLayout : public QObject {
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default http port") << "http://example.com/swf/movie.swf" << "example.com/swf/movie.swf";
        // Port and scheme decide together: the port is dropped only when it is that scheme's
        // default, so port 80 on https stays in the host folder as example.com:80.
        QTest::newRow("explicit default port") << "http://example.com:80/movie.swf" << "example.com/movie.swf";
        QTest::newRow("https default port") << "https://example.com:443/a.swf" << "example.com/a.swf";
        QTest::newRow("other port") << "http://127.0.0.1:8080/a.swf" << "127.0.0.1:8080/a.swf";
        QTest::newRow("http port on https") << "https://example.com:80/a.swf" << "example.com:80/a.swf";
        QTest::newRow("host lower case") << "http://Example.COM/A.swf" << "example.com/A.swf";
        QTest::newRow("query kept") << "http://h.org/get.php?id=3&x=y" << "h.org/get.php?id=3&x=y";
        // A slash inside the query is escaped as %2F, so the query cannot open a folder of its
        // own.
        QTest::newRow("slash in query") << "http://h.org/get?path=a/b" << "h.org/get?path=a%2Fb";
        QTest::newRow("fragment dropped") << "http://h.org/a.swf#frame" << "h.org/a.swf";
        // A path that ends in a slash, or no path at all, names a folder, so the file is
        // index.html inside it. A query then follows the index name, as in
        // h.org/index.html?page=2.
        QTest::newRow("trailing slash") << "http://h.org/dir/" << "h.org/dir/index.html";
        QTest::newRow("no path") << "http://h.org" << "h.org/index.html";
        QTest::newRow("root with query") << "http://h.org/?page=2" << "h.org/index.html?page=2";
        // %20 becomes a space and %C3%A9 becomes é, while %2F and the invalid UTF-8 %FF%FE stay as
        // written.
        QTest::newRow("percent decoded") << "http://h.org/my%20movie.swf" << "h.org/my movie.swf";
        QTest::newRow("utf-8 decoded") << "http://h.org/%C3%A9t%C3%A9.swf" << "h.org/\u00e9t\u00e9.swf";
        QTest::newRow("encoded slash stays") << "http://h.org/a%2Fb.swf" << "h.org/a%2Fb.swf";
        QTest::newRow("not utf-8 stays encoded") << "http://h.org/%FF%FE.swf" << "h.org/%FF%FE.swf";
        // Empty segments collapse, a user name and password never reach the path, and an IPv6 host
        // keeps its brackets and port.
        QTest::newRow("double slash") << "http://h.org/a//b.swf" << "h.org/a/b.swf";
        QTest::newRow("user info dropped") << "http://user:pw@h.org/a.swf" << "h.org/a.swf";
        QTest::newRow("ipv6") << "http://[::1]:8000/a.swf" << "[::1]:8000/a.swf";
        QTest::newRow("ftp") << "ftp://h.org/pub/a.swf" << "h.org/pub/a.swf";
        // Nothing may be placed outside the folder.
        QTest::newRow("dot dot") << "http://h.org/a/../../etc/passwd" << "";
        // Dot segments are refused after decoding too, so %2e%2e counts as "..". Even a harmless
        // "./" is refused rather than normalized.
        QTest::newRow("encoded dot dot") << "http://h.org/%2e%2e/x.swf" << "";
        QTest::newRow("dot dot last") << "http://h.org/a/.." << "";
        QTest::newRow("dot segment") << "http://h.org/./a.swf" << "";
        // An empty host, a file: or data: address and a relative one give no host folder, so no
        // path.
        QTest::newRow("empty host") << "http:///a.swf" << "";
        QTest::newRow("file address") << "file:///etc/passwd" << "";
        QTest::newRow("relative") << "a/b.swf" << "";
        QTest::newRow("data address") << "data:text/plain,hi" << "";
        // Any control character, C0 or C1 (here U+0085 from %C2%85), makes the whole address
        // refused rather than escaped.
        QTest::newRow("control character") << "http://h.org/a%0Ab.swf" << "";
        QTest::newRow("nul") << "http://h.org/a%00b.swf" << "";
        QTest::newRow("escape") << "http://h.org/a%1Bb.swf" << "";
        QTest::newRow("c1 control") << "http://h.org/a%C2%85b.swf" << "";
        // A host spelled like the index file's name would put a folder where the index lives.
        QTest::newRow("index name as host") << "http://zorvane-archive.jsonl/a" << "";
    }
    void layout()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        // Each path the mapper gives must also pass the safety check, so the two functions keep
        // one rule.
        QCOMPARE(relativePathFor(QUrl(url)), expected);
        if (!expected.isEmpty())
            QVERIFY(isSafeRelativePath(expected));
    }

    // A segment longer than a file name may be is cut and marked with a hash,
    // so two long names that share their start stay apart.
    void longNames_data()
    {
        QTest::addColumn<QString>("segment");
        // 300 ASCII bytes; 200 copies of é make 400 UTF-8 bytes, so counting characters alone
        // would still exceed the byte limit; the query row runs past 400 characters.
        QTest::newRow("ascii") << QString(300, QLatin1Char('a'));
        QTest::newRow("multi-byte") << QString(200, QChar(0x00e9));
        QTest::newRow("long query") << QStringLiteral("get.php?") + QString(400, QLatin1Char('q'));
    }
    void longNames()
    {
        QFETCH(QString, segment);
        // The two addresses differ only in their last character, which the cut removes, so only
        // the added hash can tell them apart.
        const QString one = relativePathFor(QUrl(QStringLiteral("http://h.org/d/") + segment + QLatin1Char('1')));
        const QString two = relativePathFor(QUrl(QStringLiteral("http://h.org/d/") + segment + QLatin1Char('2')));
        QVERIFY(!one.isEmpty());
        QVERIFY(one != two);
        QVERIFY(isSafeRelativePath(one));
        for (const QString& name : one.split(QLatin1Char('/')))
            QVERIFY2(name.toUtf8().size() <= 255, qPrintable(name));
        // A UTF-8 sequence split by the cut would not survive the round trip through bytes.
        QVERIFY(QString::fromUtf8(one.toUtf8()) == one); // no character cut in half
    }

    void tooLongAsAWhole()
    {
        QString path;
        // 40 segments of 100 letters each, cycling a to z and then a to n. Each name is short
        // enough, yet the path of about 4040 characters is refused as a whole.
        for (int i = 0; i < 40; ++i)
            path += QLatin1Char('/') + QString(100, QLatin1Char('a' + i % 26));
        QCOMPARE(relativePathFor(QUrl(QStringLiteral("http://h.org") + path)), QString());
    }

    void safeRelativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("plain") << "h.org/a/b.swf" << true;
        QTest::newRow("query") << "h.org/a?x=1" << true;
        // Each rule on its own: an absolute path, dot segments, empty segments including a
        // trailing slash, the empty path, a control character, and a 256-byte name, one over the
        // limit.
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("dot dot") << "h.org/../../x" << false;
        QTest::newRow("dot") << "./x" << false;
        QTest::newRow("empty segment") << "h.org//x" << false;
        QTest::newRow("trailing slash") << "h.org/" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("newline") << "h.org/a\nb" << false;
        QTest::newRow("too long name") << QStringLiteral("h/") + QString(256, QLatin1Char('x')) << false;
    }
    void safeRelativePath()
    {
        QFETCH(QString, path);
        QFETCH(bool, safe);
        QCOMPARE(isSafeRelativePath(path), safe);
    }

    void indexRoundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Quotes in the address and file, and é and a newline in flashvars, exercise the JSON
        // escaping. The sha256 field has 64 characters, the length of a SHA-256 in hex.
        ResourceRecord resource{QStringLiteral("http://h.org/a.swf?x=\"1\""), QStringLiteral("h.org/a.swf?x=\"1\""),
                                200, 1234, QString(64, QLatin1Char('a')), QStringLiteral("application/x-shockwave-flash"),
                                QStringLiteral("http://h.org/main.swf")};
        // A 404 stays in the index as a record with an empty file.
        ResourceRecord failed{QStringLiteral("http://h.org/missing.xml"), QString(), 404, 0, QString(), QString(),
                              QStringLiteral("http://h.org/main.swf")};
        MovieRecord movie{QStringLiteral("http://h.org/main.swf"), QStringLiteral("http://h.org/page.html"),
                          QStringLiteral("a=1&b=\u00e9\n"), QStringLiteral("100%"), QStringLiteral("400")};
        // A later record of the same address stands over the earlier one.
        ResourceRecord again = resource;
        again.bytes = 99;
        const QByteArray lines = toJsonLine(resource) + toJsonLine(movie) + toJsonLine(failed) + toJsonLine(again);
        // Each toJsonLine ends with exactly one newline, so four records make four lines.
        QCOMPARE(lines.count('\n'), 4);
        QVERIFY(writeFile(dir.filePath(QLatin1String(indexFileName)), lines));

        QString error;
        const std::optional<Index> index = Index::read(dir.path(), &error);
        QVERIFY2(index, qPrintable(error));
        // Three, not two: resources keeps every line, the repeated address included, while
        // resourceFor answers with the later record, bytes 99.
        QCOMPARE(index->resources.size(), 3);
        QCOMPARE(index->movies.size(), 1);
        QCOMPARE(index->skippedLines, 0);
        const ResourceRecord* read = index->resourceFor(resource.url);
        QVERIFY(read);
        QCOMPARE(read->file, resource.file);
        QCOMPARE(read->status, 200);
        QCOMPARE(read->bytes, qint64(99));
        QCOMPARE(read->sha256, resource.sha256);
        QCOMPARE(read->type, resource.type);
        QCOMPARE(read->loadedBy, resource.loadedBy);
        QVERIFY(index->resourceFor(failed.url));
        QCOMPARE(index->resourceFor(failed.url)->status, 404);
        QVERIFY(index->resourceFor(failed.url)->file.isEmpty());
        // An unrecorded address gives null, and so does asking movies for a resource address.
        QVERIFY(!index->resourceFor(QStringLiteral("http://h.org/other")));
        const MovieRecord* readMovie = index->movieFor(movie.movie);
        QVERIFY(readMovie);
        QCOMPARE(readMovie->page, movie.page);
        QCOMPARE(readMovie->flashvars, movie.flashvars);
        QCOMPARE(readMovie->width, movie.width);
        QCOMPARE(readMovie->height, movie.height);
        QVERIFY(!index->movieFor(resource.url));
    }

    // Lines an index should never hold are passed over, one at a time; the
    // good lines around them are read.
    void hostileLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        // 2 << 20 gives 2 MiB in one field, a line far longer than any record.
        QTest::newRow("huge line") << QByteArray("{\"url\":\"http://h/x\",\"file\":\"") + QByteArray(2 << 20, 'a')
                                          + "\"}";
        QTest::newRow("bad json") << QByteArray("{\"url\": \"http://h/x\", ");
        QTest::newRow("array") << QByteArray("[1,2,3]");
        QTest::newRow("no url or movie") << QByteArray("{\"file\":\"h/x\",\"status\":200}");
        QTest::newRow("url not text") << QByteArray("{\"url\":17,\"file\":\"h/x\"}");
        QTest::newRow("empty url") << QByteArray("{\"url\":\"\"}");
        QTest::newRow("file outside") << QByteArray("{\"url\":\"http://h/x\",\"file\":\"../../etc/passwd\"}");
        QTest::newRow("absolute file") << QByteArray("{\"url\":\"http://h/x\",\"file\":\"/etc/passwd\"}");
        QTest::newRow("movie not text") << QByteArray("{\"movie\":{\"a\":1}}");
        QTest::newRow("binary") << QByteArray("\x01\x02\xff\xfe", 4);
    }
    void hostileLines()
    {
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const ResourceRecord good{QStringLiteral("http://h/good"), QStringLiteral("h/good"), 200, 4, {}, {}, {}};
        const MovieRecord movie{QStringLiteral("http://h/m.swf"), {}, {}, {}, {}};
        // The hostile line sits between two good ones, so a reader that stopped at it, or let it
        // swallow a neighbour, would fail the counts.
        QVERIFY(writeFile(dir.filePath(QLatin1String(indexFileName)),
                          toJsonLine(good) + line + '\n' + toJsonLine(movie)));
        QString error;
        const std::optional<Index> index = Index::read(dir.path(), &error);
        QVERIFY2(index, qPrintable(error));
        // Exactly one line is skipped and counted. read still succeeds, so one bad line never
        // sinks the index.
        QCOMPARE(index->skippedLines, 1);
        QCOMPARE(index->resources.size(), 1);
        QCOMPARE(index->resources.first().url, good.url);
        QCOMPARE(index->movies.size(), 1);
        QVERIFY(!index->resourceFor(QStringLiteral("http://h/x")));
    }

    // Missing fields take their empty values; wrong types do not carry over.
    void missingFields()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath(QLatin1String(indexFileName)),
                          "{\"url\":\"http://h/a\"}\n{\"url\":\"http://h/b\",\"status\":\"200\",\"bytes\":-5}\n"
                          "{\"movie\":\"http://h/m.swf\",\"width\":550}\n"));
        const std::optional<Index> index = Index::read(dir.path(), nullptr);
        QVERIFY(index);
        QCOMPARE(index->resources.size(), 2);
        QCOMPARE(index->resources.at(0).status, 0);
        QVERIFY(index->resources.at(0).file.isEmpty());
        QCOMPARE(index->resources.at(1).status, 0);
        QCOMPARE(index->resources.at(1).bytes, qint64(0));
        QCOMPARE(index->movies.size(), 1);
        QCOMPARE(index->movies.first().width, QStringLiteral("550"));
        QVERIFY(index->movies.first().flashvars.isEmpty());
    }

    void unreadableIndex_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("symlink") << "symlink";
        QTest::newRow("folder") << "folder";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("too large") << "large";
    }
    void unreadableIndex()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        const QString path = dir.filePath(QLatin1String(indexFileName));
        // A link to a valid index elsewhere is refused too, as are a folder, a FIFO and a file one
        // byte over Index::maxIndexBytes. The missing row creates nothing.
        if (kind == u"symlink") {
            const QString real = elsewhere.filePath(QStringLiteral("real.jsonl"));
            QVERIFY(writeFile(real, toJsonLine(MovieRecord{QStringLiteral("http://h/m.swf"), {}, {}, {}, {}})));
            QVERIFY(QFile::link(real, path));
        } else if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
        } else if (kind == u"fifo") {
            // Opening a FIFO that has no writer blocks a reader, so this row also shows that read
            // returns instead of waiting.
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == u"large") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // resize on a new file leaves a hole, so the size check is reached without writing
            // that much data.
            QVERIFY(file.resize(Index::maxIndexBytes + 1)); // sparse
        }
        QString error;
        QVERIFY(!Index::read(dir.path(), &error));
        QVERIFY(!error.isEmpty());
    }

    void storeOutcomes()
    {
        QTemporaryDir dir;
        ArchiveFolder folder;
        QString error;
        QVERIFY2(folder.open(dir.path(), &error), qPrintable(error));
        const QString relative = QStringLiteral("h.org:8080/a/b/c.swf?x=1");
        // The missing folders h.org:8080, a and b are created. The port stays in the host folder's
        // name and the query in the file name.
        ArchiveFolder::StoreResult stored = folder.store(relative, "first");
        QCOMPARE(int(stored.outcome), int(ArchiveFolder::Stored::New));
        QCOMPARE(readAll(dir.filePath(relative)), QByteArray("first"));
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(relative)).constData(), &before), 0);

        stored = folder.store(relative, "first");
        QCOMPARE(int(stored.outcome), int(ArchiveFolder::Stored::Kept));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(dir.filePath(relative)).constData(), &after), 0);
        // Storing the same bytes again leaves the file untouched: it is the same inode, not a
        // rewrite through a new file.
        QCOMPARE(after.st_ino, before.st_ino); // the very same file

        stored = folder.store(relative, "second, longer");
        QCOMPARE(int(stored.outcome), int(ArchiveFolder::Stored::Replaced));
        QCOMPARE(readAll(dir.filePath(relative)), QByteArray("second, longer"));
        // Same size, other bytes: replaced too.
        stored = folder.store(relative, "SECOND, LONGER");
        QCOMPARE(int(stored.outcome), int(ArchiveFolder::Stored::Replaced));
        QCOMPARE(readAll(dir.filePath(relative)), QByteArray("SECOND, LONGER"));
        // No hidden part file is left behind.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("h.org:8080/a/b"))).entryList(QDir::AllEntries | QDir::Hidden
                                                                                  | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("c.swf?x=1")});
    }

    // A symbolic link in the archive, on the way to a file or at its name,
    // never leads a write outside the folder.
    void storeNeverFollowsLinks_data()
    {
        QTest::addColumn<QString>("linkAt");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<bool>("stored");
        // A link on the way to the file makes the store fail. A link at the file's own name is
        // replaced by a real file. In both cases the target outside keeps its bytes.
        QTest::newRow("host folder is a link") << "h.org" << "h.org/a.swf" << false;
        QTest::newRow("inner folder is a link") << "h.org/sub" << "h.org/sub/a.swf" << false;
        QTest::newRow("file is a link") << "h.org/a.swf" << "h.org/a.swf" << true;
    }
    void storeNeverFollowsLinks()
    {
        QFETCH(QString, linkAt);
        QFETCH(QString, relative);
        QFETCH(bool, stored);
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("a.swf"));
        QVERIFY(writeFile(victim, "precious"));
        // Only the link's parent folders are made, so the link takes the last name. A .swf link
        // points at the victim file and a folder link at the outside folder.
        QVERIFY(QDir(dir.path()).mkpath(QFileInfo(dir.filePath(linkAt)).path()));
        const QString target = linkAt.endsWith(u".swf") ? victim : outside.path();
        QVERIFY(QFile::link(target, dir.filePath(linkAt)));

        ArchiveFolder folder;
        QVERIFY(folder.open(dir.path(), nullptr));
        const ArchiveFolder::StoreResult result = folder.store(relative, "hostile");
        QCOMPARE(readAll(victim), QByteArray("precious"));
        // Nothing new appears outside, hidden part files included.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.swf")});
        if (stored) {
            QCOMPARE(int(result.outcome), int(ArchiveFolder::Stored::Replaced));
            // The link itself is gone, replaced by a regular file with the new bytes.
            QVERIFY(!QFileInfo(dir.filePath(relative)).isSymLink());
            QCOMPARE(readAll(dir.filePath(relative)), QByteArray("hostile"));
        } else {
            QCOMPARE(int(result.outcome), int(ArchiveFolder::Stored::Failed));
            QVERIFY(!result.error.isEmpty());
        }
    }

    void storeRefusesUnsafePaths_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::newRow("dot dot") << "h.org/../../x";
        QTest::newRow("absolute") << "/tmp/x";
        QTest::newRow("empty") << "";
    }
    void storeRefusesUnsafePaths()
    {
        QFETCH(QString, relative);
        QTemporaryDir parent;
        QVERIFY(QDir(parent.path()).mkdir(QStringLiteral("archive")));
        ArchiveFolder folder;
        // The archive is a child of parent, so any escape through ".." or an absolute path would
        // show up beside it.
        QVERIFY(folder.open(parent.filePath(QStringLiteral("archive")), nullptr));
        QCOMPARE(int(folder.store(relative, "x").outcome), int(ArchiveFolder::Stored::Failed));
        QCOMPARE(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("archive")});
    }

    void folderInTheWay()
    {
        QTemporaryDir dir;
        // mkpath makes a.swf a folder, so a directory already holds the file's name.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("h.org/a.swf")));
        ArchiveFolder folder;
        QVERIFY(folder.open(dir.path(), nullptr));
        const ArchiveFolder::StoreResult result = folder.store(QStringLiteral("h.org/a.swf"), "x");
        QCOMPARE(int(result.outcome), int(ArchiveFolder::Stored::Failed));
        QVERIFY(result.error.contains(QStringLiteral("folder")));
    }

    void indexAppendRefusesLink()
    {
        QTemporaryDir dir;
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("v"));
        QVERIFY(writeFile(victim, "precious"));
        // The index file's name is a link to a file outside.
        QVERIFY(QFile::link(victim, dir.filePath(QLatin1String(indexFileName))));
        ArchiveFolder folder;
        QVERIFY(folder.open(dir.path(), nullptr));
        QString error;
        QVERIFY(!folder.appendToIndex("{\"movie\":\"x\"}\n", &error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readAll(victim), QByteArray("precious"));
    }

    void indexAppendsAndReadsBack()
    {
        QTemporaryDir dir;
        ArchiveFolder folder;
        QVERIFY(folder.open(dir.path(), nullptr));
        const MovieRecord movie{QStringLiteral("http://h/m.swf"), QStringLiteral("http://h/"), {}, {}, {}};
        // Each call appends a line. Both survive and read back as one movie and one resource.
        QVERIFY(folder.appendToIndex(toJsonLine(movie), nullptr));
        QVERIFY(folder.appendToIndex(toJsonLine(ResourceRecord{movie.movie, QStringLiteral("h/m.swf"), 200, 3,
                                                               {}, {}, movie.movie}),
                                     nullptr));
        const std::optional<Index> index = Index::read(dir.path(), nullptr);
        QVERIFY(index);
        QCOMPARE(index->movies.size(), 1);
        QCOMPARE(index->resources.size(), 1);
    }
};

// No GUI application is made, because these tests only touch files and strings.
QTEST_GUILESS_MAIN(TestArchiveLayout)
#include "tst_archivelayout.moc"
