// zorvane-play: archives written with the archive module, played offline by
// the real program with no server running, and what it finds for its
// arguments.
#include "library/archive/archive.h"
#include "library/archive/archivefolder.h"
#include "play/playresources.h"
#include "play/playtarget.h"
#include "support/programrun.h"
#include "tools/swfgen/swfgen.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace zv;

namespace {

// The movies' own site in the archives; nothing listens there.
constexpr char kSite[] = "http://site.example:8080/games/";

// An archive in a temporary folder, written as the archive command writes it.
class Fixture {
public:
    // Valid only when the temporary folder was created and every open, store and index append so
    // far succeeded; m_ok is never set back to true, so one failure stays visible to the test's
    // QVERIFY.
    bool valid() const { return m_dir.isValid() && m_ok; }
    QString dir() const { return m_dir.path(); }
    // Resolves a path against the temporary folder, for example the index file name or the result
    // of archive::relativePathFor.
    QString path(const QString& relative) const { return QDir(m_dir.path()).filePath(relative); }

    // A resource as it was fetched: 2xx answers are saved, others only indexed.
    void add(const QString& url, int status, const QByteArray& body, const QString& type = QString())
    {
        // Every record claims to have been loaded by the site's movie.swf, whatever resource it
        // describes.
        archive::ResourceRecord r;
        r.url = url;
        r.status = status;
        r.type = type;
        r.loadedBy = QLatin1String(kSite) + QStringLiteral("movie.swf");
        // Only a 2xx status saves a body: with 200 the file, size and hash are filled in, while
        // with 404 or 500 the record keeps just url, status, type and loadedBy, so the index names
        // an answer with nothing on disk.
        if (status >= 200 && status <= 299) {
            // An empty relative path counts as a failure in the check below, so an address that
            // maps to no file makes the fixture invalid.
            r.file = archive::relativePathFor(QUrl(url));
            r.bytes = body.size();
            // The hash is the lowercase hex SHA-256 of the exact bytes stored, matching bytes,
            // which is the body's size.
            r.sha256 = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
            // The || chain opens the folder lazily before storing; a Failed store marks the
            // fixture invalid, but the index line below is still appended.
            if (r.file.isEmpty() || !open() || m_folder.store(r.file, body).outcome == archive::ArchiveFolder::Stored::Failed)
                m_ok = false;
        }
        // Each call adds exactly one JSON line to the index, whether or not a body was saved.
        append(archive::toJsonLine(r));
    }
    // A record written by hand, for files the archive module would not write.
    void addRecord(const archive::ResourceRecord& r) { append(archive::toJsonLine(r)); }
    // Width and height stay strings as a page gave them, so tests can pass "480px" or "100%" and
    // check how the program reads them.
    void addMovie(const QString& url, const QString& flashvars, const QString& width, const QString& height)
    {
        archive::MovieRecord m;
        m.movie = url;
        m.page = QLatin1String(kSite);
        m.flashvars = flashvars;
        m.width = width;
        m.height = height;
        append(archive::toJsonLine(m));
    }

private:
    // Opens the archive folder on first use and caches success; a failed open leaves m_opened
    // false, so the next call tries again.
    bool open()
    {
        // The second argument is passed as nullptr, so any error text from opening is not
        // collected here.
        if (!m_opened)
            m_opened = m_folder.open(m_dir.path(), nullptr);
        return m_opened;
    }
    // The error text is dropped; only m_ok records that an append failed.
    void append(const QByteArray& line)
    {
        QString error;
        if (!open() || !m_folder.appendToIndex(line, &error))
            m_ok = false;
    }

    // QTemporaryDir removes the folder and everything written into it when the fixture goes out of
    // scope.
    QTemporaryDir m_dir;
    archive::ArchiveFolder m_folder;
    bool m_opened = false;
    bool m_ok = true;
};

// Builds a 320x200 one-frame movie whose frame makes the given loads; fileTargetWalk and
// archiveTargetFromIndex expect this 320x200 stage back from the header.
QByteArray movieLoading(const QList<RuntimeLoad>& loads, quint32 background = 0x000080)
{
    SwfOptions o;
    o.width = 320;
    o.height = 200;
    o.frames = 1;
    o.background = background;
    o.loads = loads;
    return makeSwf(o);
}

// A 100x100 movie used as the body of loaded child movies, sized apart from the 320x200 parent.
QByteArray childMovie()
{
    SwfOptions o;
    o.width = 100;
    o.height = 100;
    o.background = 0x00FF00;
    return makeSwf(o);
}

// Creates the parent folders first, then returns true only if the file opened and every byte was
// written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The binary is found through ZV_BIN_DIR; if it is unset the path becomes "/zorvane-play", which
// initTestCase then rejects.
QString program()
{
    return qEnvironmentVariable("ZV_BIN_DIR") + QStringLiteral("/zorvane-play");
}

// How long the program plays in a listing run: the loads are made on the
// first frame, which a busy machine reaches within a few seconds.
constexpr int kSeconds = 9;

// The listing's lines, sorted (the order of answers is not fixed).
QStringList listed(const test::ProgramRun& run)
{
    // SkipEmptyParts drops the empty piece after the final newline, and sorting lets tests compare
    // whole listings regardless of the order answers arrive in.
    QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

} // namespace

// Each slot either runs the real zorvane-play binary and checks its exit code and listing, or
// calls the play library's target and resource functions directly.
class TstZorvanePlay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loadKindsReplayed_data();
    void loadKindsReplayed();
    void missingMovie();
    void fileInsideArchive();
    void fileOutsideArchive();
    void badArguments_data();
    void badArguments();
    void archiveTargetFromIndex();
    void fileTargetWalk_data();
    void fileTargetWalk();
    void linkedFileTarget();
    void answersStayInsideArchive_data();
    void answersStayInsideArchive();
    void aPlayReadsWithinItsBudget_data();
    void aPlayReadsWithinItsBudget();
    void stageSizeOfHeader_data();
    void stageSizeOfHeader();
};

void TstZorvanePlay::initTestCase()
{
    // Stops the whole run before any test if the binary is missing or not executable, printing the
    // path it looked for.
    QVERIFY2(QFileInfo(program()).isExecutable(), qPrintable(program()));
}

void TstZorvanePlay::loadKindsReplayed_data()
{
    QTest::addColumn<int>("kind");      // LoadKind
    QTest::addColumn<QString>("load");  // as written in the movie
    QTest::addColumn<QString>("url");   // resolved
    // A status of 0 means no record for the address is added, so the program should list it as
    // missing.
    QTest::addColumn<int>("status");    // recorded; 0: not in the archive
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("line");  // expected listing line for it

    const QString site = QLatin1String(kSite);
    const QByteArray child = childMovie();
    auto row = [&](const char* name, LoadKind kind, const QString& load, const QByteArray& body) {
        const QString url = QUrl(site).resolved(QUrl(load)).toString();
        QTest::newRow(name) << int(kind) << load << url << 200 << body << QStringLiteral("200 ") + url;
    };
    row("loadMovie", LoadKind::LoadMovie, QStringLiteral("child.swf"), child);
    row("loadVariables", LoadKind::LoadVariables, QStringLiteral("vars.txt"), QByteArray("a=1&b=2"));
    row("XML", LoadKind::Xml, QStringLiteral("data/list.xml"), QByteArray("<list><item/></list>"));
    row("LoadVars", LoadKind::LoadVars, QStringLiteral("vars.php?id=7"), QByteArray("a=1"));
    row("MovieClipLoader", LoadKind::MovieClipLoader, QStringLiteral("../other/clip.swf"), child);
    row("Sound", LoadKind::Sound, QStringLiteral("http://cdn.example/music/loop.mp3"), QByteArray(417, 'x'));
    row("AVM2 Loader", LoadKind::Loader, QStringLiteral("child.swf"), child);
    row("AVM2 URLLoader", LoadKind::UrlLoader, QStringLiteral("data.txt"), QByteArray("hello"));

    const QString vars = site + QStringLiteral("vars.txt");
    // Error answers are recorded without a body, and the listing shows the recorded status rather
    // than "missing".
    QTest::newRow("recorded 404") << int(LoadKind::LoadVariables) << "vars.txt" << vars << 404 << QByteArray()
                                  << QStringLiteral("404 ") + vars;
    QTest::newRow("recorded 500") << int(LoadKind::Xml) << "vars.txt" << vars << 500 << QByteArray()
                                  << QStringLiteral("500 ") + vars;
    // Same load as the recorded rows, but with no record at all, so the line becomes "missing".
    QTest::newRow("not archived: missing") << int(LoadKind::LoadVariables) << "vars.txt" << vars << 0 << QByteArray()
                                           << QStringLiteral("missing ") + vars;
    // The dot segments cannot climb above the host, so the expected address is the site's
    // /etc/passwd. Since nothing is recorded there, it must be listed missing rather than read
    // from the local disk.
    QTest::newRow("above the site: missing")
        << int(LoadKind::LoadVariables) << "../../../../etc/passwd" << "http://site.example:8080/etc/passwd" << 0
        << QByteArray() << "missing http://site.example:8080/etc/passwd";
    // INDEX is a placeholder that the test replaces with the file URL of this archive's own index.
    // The row requires the program to list that local file as missing rather than serve it.
    QTest::newRow("the index by its file address: missing")
        << int(LoadKind::LoadVariables) << "INDEX" << "INDEX" << 0 << QByteArray() << "missing INDEX";
}

void TstZorvanePlay::loadKindsReplayed()
{
    QFETCH(int, kind);
    QFETCH(QString, load);
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, line);
    Fixture archive;
    // Built from the fixture's temporary folder, which exists only once the test runs, which is
    // why the data rows use a placeholder.
    const QString index = QUrl::fromLocalFile(archive.path(QString::fromLatin1(archive::indexFileName))).toString();
    // Only the INDEX row contains the placeholder; the other rows are left unchanged.
    for (QString* s : {&load, &url, &line})
        s->replace(QStringLiteral("INDEX"), index);
    const QString movie = QLatin1String(kSite) + QStringLiteral("movie.swf");
    // The movie is saved with exactly one load, of the row's kind and as written in the row.
    archive.add(movie, 200, movieLoading({RuntimeLoad{LoadKind(kind), load}}), QStringLiteral("application/x-shockwave-flash"));
    // Rows with status 0 add nothing for the loaded address.
    if (status)
        archive.add(url, status, body);
    // The movie entry gives the program a play target with a 320x200 size for the movie's address.
    archive.addMovie(movie, QString(), QStringLiteral("320"), QStringLiteral("200"));
    QVERIFY(archive.valid());

    // The operands are the archive folder then the movie's web address; --seconds bounds the play,
    // so the first-frame loads are made and listed before it exits.
    const test::ProgramRun run = test::runProgram(
        program(), {QStringLiteral("--list-requests"), QStringLiteral("--seconds"), QString::number(kSeconds),
                    archive.dir(), movie});
    // Every replay must exit 0, even when the loaded resource is missing; stderr is shown if it
    // does not.
    QVERIFY2(run.code == 0, run.err.constData());
    const QStringList lines = listed(run);
    // The movie itself is also fetched through the archive and listed with 200.
    QVERIFY2(lines.contains(QStringLiteral("200 ") + movie), run.out.constData());
    QVERIFY2(lines.contains(line), run.out.constData());
    // Every request was answered, and each line is one of the two forms.
    static const QRegularExpression form(QStringLiteral("^(missing|\\d{1,3}) \\S+$"));
    // Checking every line also rules out stray output mixed into the listing.
    for (const QString& l : lines)
        QVERIFY2(form.match(l).hasMatch(), qPrintable(l));
}

void TstZorvanePlay::missingMovie()
{
    // The archive holds only other.swf, so asking for movie.swf must fail.
    Fixture archive;
    const QString other = QLatin1String(kSite) + QStringLiteral("other.swf");
    archive.add(other, 200, childMovie());
    QVERIFY(archive.valid());
    const QString movie = QLatin1String(kSite) + QStringLiteral("movie.swf");
    const test::ProgramRun run = test::runProgram(
        program(), {QStringLiteral("--list-requests"), QStringLiteral("--seconds"), QStringLiteral("5"), archive.dir(), movie});
    // A movie absent from the archive gives exit code 1, and its own request is the only line
    // listed, as missing.
    QCOMPARE(run.code, 1);
    QCOMPARE(listed(run), QStringList{QStringLiteral("missing ") + movie});
}

void TstZorvanePlay::fileInsideArchive()
{
    // The saved file, named by its path: the movie's address comes from the
    // index, so its relative load is the archived one.
    Fixture archive;
    const QString movie = QLatin1String(kSite) + QStringLiteral("movie.swf");
    const QString vars = QLatin1String(kSite) + QStringLiteral("vars.txt");
    archive.add(movie, 200, movieLoading({RuntimeLoad{LoadKind::LoadVariables, QStringLiteral("vars.txt")}}));
    archive.add(vars, 200, "a=1");
    QVERIFY(archive.valid());
    // The program is given only the saved file's path. It must find the archive around it and use
    // the indexed address, so "vars.txt" resolves to the site's vars.txt.
    const QString file = archive.path(archive::relativePathFor(QUrl(movie)));
    QVERIFY(QFileInfo(file).isFile());
    const test::ProgramRun run = test::runProgram(
        program(), {QStringLiteral("--list-requests"), QStringLiteral("--seconds"), QString::number(kSeconds), file});
    QVERIFY2(run.code == 0, run.err.constData());
    // Exactly two lines: the movie and its one load, both answered from the archive.
    QCOMPARE(listed(run), (QStringList{QStringLiteral("200 ") + movie, QStringLiteral("200 ") + vars}));
}

void TstZorvanePlay::fileOutsideArchive()
{
    // A movie in a folder of its own: relative loads read beside it, nothing
    // above it, and no link out of it.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString folder = top.filePath(QStringLiteral("saved"));
    // secret.txt sits one level above the movie's folder, where "../secret.txt" points.
    QVERIFY(writeFile(top.filePath(QStringLiteral("secret.txt")), "secret=1"));
    QVERIFY(writeFile(folder + QStringLiteral("/vars.txt"), "a=1"));
    QVERIFY(writeFile(folder + QStringLiteral("/sub/more.txt"), "b=1"));
    // link.txt lies inside the folder but points at the file above it; the expected listing shows
    // it missing.
    QVERIFY(QFile::link(top.filePath(QStringLiteral("secret.txt")), folder + QStringLiteral("/link.txt")));
    // Five loads cover a file beside the movie, one in a subfolder, one above it, a link out of
    // the folder, and a network address.
    QVERIFY(writeFile(folder + QStringLiteral("/movie.swf"),
                      movieLoading({{LoadKind::LoadVariables, QStringLiteral("vars.txt")},
                                    {LoadKind::Xml, QStringLiteral("sub/more.txt")},
                                    {LoadKind::LoadVars, QStringLiteral("../secret.txt")},
                                    {LoadKind::LoadVariables, QStringLiteral("link.txt")},
                                    {LoadKind::Sound, QStringLiteral("http://127.0.0.1:9/x.mp3")}})));
    // Local loads are listed as file URLs, so the expected lines are built from the folder's file
    // URL.
    const QString base = QUrl::fromLocalFile(folder).toString();
    const test::ProgramRun run = test::runProgram(
        program(), {QStringLiteral("--list-requests"), QStringLiteral("--seconds"), QString::number(kSeconds),
                    folder + QStringLiteral("/movie.swf")});
    QVERIFY2(run.code == 0, run.err.constData());
    // Only the movie, vars.txt and sub/more.txt are served. The parent file, the link and the
    // network sound are all listed missing, and the network sound is not fetched.
    QStringList expected{QStringLiteral("200 ") + base + QStringLiteral("/movie.swf"),
                         QStringLiteral("200 ") + base + QStringLiteral("/vars.txt"),
                         QStringLiteral("200 ") + base + QStringLiteral("/sub/more.txt"),
                         QStringLiteral("missing ") + QUrl::fromLocalFile(top.filePath(QStringLiteral("secret.txt"))).toString(),
                         QStringLiteral("missing ") + base + QStringLiteral("/link.txt"),
                         QStringLiteral("missing http://127.0.0.1:9/x.mp3")};
    // Sorted the same way listed() sorts, so QCOMPARE checks contents regardless of order.
    expected.sort();
    QCOMPARE(listed(run), expected);
}

void TstZorvanePlay::badArguments_data()
{
    // Exit code 2 marks arguments that do not parse; 1 marks arguments that parse but name nothing
    // playable.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::newRow("none") << QStringList{} << 2;
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--fast"), QStringLiteral("x.swf")} << 2;
    QTest::newRow("seconds not a number")
        << QStringList{QStringLiteral("--seconds"), QStringLiteral("soon"), QStringLiteral("x.swf")} << 2;
    // Zero seconds is refused as a usage error, like a non-number.
    QTest::newRow("seconds zero") << QStringList{QStringLiteral("--seconds"), QStringLiteral("0"), QStringLiteral("x.swf")}
                                  << 2;
    // Three operands are one more than an archive folder and a movie address.
    QTest::newRow("three operands") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")} << 2;
    QTest::newRow("no such file") << QStringList{QStringLiteral("/nonexistent/movie.swf")} << 1;
    // The root folder holds no archive index, so the address cannot be looked up.
    QTest::newRow("folder without index") << QStringList{QStringLiteral("/"), QStringLiteral("http://a.example/m.swf")}
                                          << 1;
}

void TstZorvanePlay::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    // Runs with the system environment and an explicit 30000 limit passed to runProgram.
    const test::ProgramRun run = test::runProgram(program(), arguments, {}, QProcessEnvironment::systemEnvironment(), 30000);
    QCOMPARE(run.code, code);
    // Every failure must explain itself on stderr and list nothing on stdout.
    QVERIFY(!run.err.isEmpty());
    QVERIFY(run.out.isEmpty());
}

void TstZorvanePlay::archiveTargetFromIndex()
{
    Fixture archive;
    const QString movie = QLatin1String(kSite) + QStringLiteral("movie.swf");
    const QString sized = QLatin1String(kSite) + QStringLiteral("sized.swf");
    archive.add(movie, 200, movieLoading({}));
    archive.add(sized, 200, movieLoading({}));
    // The flashvars are stored still percent-encoded, and the height carries a "px" suffix.
    archive.addMovie(movie, QStringLiteral("level=3&name=a%20b"), QStringLiteral("640"), QStringLiteral("480px"));
    archive.addMovie(sized, QString(), QStringLiteral("100%"), QStringLiteral("100%"));
    QVERIFY(archive.valid());
    QString error;
    std::optional<play::PlayTarget> t = play::archiveTarget(archive.dir(), movie, &error);
    QVERIFY2(t, qPrintable(error));
    QCOMPARE(t->movie.toString(), movie);
    // Flashvars come back exactly as recorded, with no decoding.
    QCOMPARE(t->flashvars, QStringLiteral("level=3&name=a%20b"));
    // "640" and "480px" both become plain pixel numbers.
    QCOMPARE(t->size, QSize(640, 480));
    QVERIFY(t->index);
    // A size the page gave in percent: the movie's own stage.
    t = play::archiveTarget(archive.dir(), sized, &error);
    QVERIFY(t);
    QCOMPARE(t->size, QSize(320, 200));
    // A bare relative name matches no indexed address, so no target is returned.
    QVERIFY(!play::archiveTarget(archive.dir(), QStringLiteral("movie.swf"), &error));
}

void TstZorvanePlay::fileTargetWalk_data()
{
    // The depth counts the d0/, d1/ and later folders added to the URL path, so the saved file
    // sits that many folders deeper inside the archive.
    QTest::addColumn<int>("depth");       // folders between the archive and the movie's folder
    QTest::addColumn<bool>("indexed");    // the index names the file
    QTest::addColumn<bool>("inArchive");  // expected: played as the archive's movie
    QTest::newRow("in the archive") << 0 << true << true;
    // Three levels below the limit still finds the archive.
    QTest::newRow("deep in the archive") << play::kMaxArchiveLevels - 3 << true << true;
    // One level past kMaxArchiveLevels, the walk up stops before reaching the archive, and the
    // file plays as a plain file.
    QTest::newRow("beyond the walk") << play::kMaxArchiveLevels + 1 << true << false;
    // The file lies where the archive would put it, but the index names only other.swf, so it is
    // not treated as the archive's movie.
    QTest::newRow("not in the index") << 0 << false << false;
}

void TstZorvanePlay::fileTargetWalk()
{
    QFETCH(int, depth);
    QFETCH(bool, indexed);
    QFETCH(bool, inArchive);
    Fixture archive;
    QString url = QStringLiteral("http://site.example/");
    for (int i = 0; i < depth; ++i)
        url += QStringLiteral("d%1/").arg(i);
    url += QStringLiteral("movie.swf");
    if (indexed) {
        archive.add(url, 200, movieLoading({}));
        // Empty width and height force the size to come from the movie's header in both branches.
        archive.addMovie(url, QStringLiteral("x=1"), QString(), QString());
    } else {
        // Writes the movie at its archive place without a record, so the index does not name it.
        QVERIFY(writeFile(archive.path(archive::relativePathFor(QUrl(url))), movieLoading({})));
        archive.add(QStringLiteral("http://site.example/other.swf"), 200, movieLoading({}));
    }
    QVERIFY(archive.valid());
    const QString file = archive.path(archive::relativePathFor(QUrl(url)));
    QString error;
    const std::optional<play::PlayTarget> t = play::fileTarget(file, &error);
    QVERIFY2(t, qPrintable(error));
    // Whichever branch applies, the size comes from the 320x200 header.
    QCOMPARE(t->size, QSize(320, 200));
    if (inArchive) {
        QCOMPARE(t->movie.toString(), url);
        // Canonical paths are compared so that links in the temporary folder's own path do not
        // make equal folders look different.
        QCOMPARE(QFileInfo(t->archiveDir).canonicalFilePath(), QFileInfo(archive.dir()).canonicalFilePath());
        QCOMPARE(t->flashvars, QStringLiteral("x=1"));
        QVERIFY(t->index);
    } else {
        // A plain file target uses its cleaned local path as the movie address and its folder as
        // the folder to read from.
        QCOMPARE(t->movie, QUrl::fromLocalFile(QDir::cleanPath(file)));
        QCOMPARE(t->folder, QFileInfo(file).absolutePath());
        QVERIFY(!t->index);
    }
}

void TstZorvanePlay::linkedFileTarget()
{
    // A link to a saved movie (as a file manager may show one) plays the
    // movie from its own folder: that folder is read, not the link's.
    QTemporaryDir top;
    QVERIFY(top.isValid());
    const QString real = top.filePath(QStringLiteral("real/movie.swf"));
    QVERIFY(writeFile(real, movieLoading({})));
    QVERIFY(QDir().mkpath(top.filePath(QStringLiteral("links"))));
    const QString link = top.filePath(QStringLiteral("links/link.swf"));
    QVERIFY(QFile::link(real, link));
    QString error;
    const std::optional<play::PlayTarget> t = play::fileTarget(link, &error);
    QVERIFY2(t, qPrintable(error));
    // The link is resolved, so the movie address is the real file's canonical path, not the
    // link's.
    QCOMPARE(t->movie, QUrl::fromLocalFile(QFileInfo(real).canonicalFilePath()));
    // The folder to read from is the real file's folder, not links/.
    QCOMPARE(t->folder, QFileInfo(top.filePath(QStringLiteral("real"))).canonicalFilePath());
    // Serving the movie's own address from that folder must return the exact saved bytes.
    play::FolderResources resources(t->folder);
    PlayerRequest request;
    request.url = t->movie;
    std::optional<PlayerAnswer> answer;
    // The check right after requires the callback to have run before answer() returns.
    resources.answer(request, [&](PlayerAnswer a) { answer = a; });
    QVERIFY(answer);
    QCOMPARE(answer->status, 200);
    QCOMPARE(answer->body, movieLoading({}));
}

void TstZorvanePlay::answersStayInsideArchive_data()
{
    // The setup names are matched in the if-chain of answersStayInsideArchive.
    QTest::addColumn<QString>("setup"); // how the asked address is laid out in the archive
    QTest::addColumn<int>("status");    // expected answer
    QTest::addColumn<bool>("missing");
    QTest::newRow("saved file") << "saved" << 200 << false;
    QTest::newRow("file at its place, not indexed") << "layout" << 200 << false;
    QTest::newRow("indexed file is a link out") << "link" << 404 << true;
    QTest::newRow("indexed file in a linked folder") << "folderlink" << 404 << true;
    QTest::newRow("file at its place is a link out") << "layoutlink" << 404 << true;
    QTest::newRow("indexed, file gone") << "gone" << 404 << true;
    // A record with status 0 and no file gets status 0 back, and it is not reported as missing.
    QTest::newRow("recorded failure without answer") << "failed" << 0 << false;
    QTest::newRow("not there at all") << "none" << 404 << true;
}

void TstZorvanePlay::answersStayInsideArchive()
{
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(bool, missing);
    // Holds the content that must never appear in an answer, whatever the setup.
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.filePath(QStringLiteral("secret.txt")), "secret"));
    Fixture archive;
    const QString url = QStringLiteral("http://site.example/data/vars.txt");
    // The place where the archive would save this address; the hand-made records point there.
    const QString relative = archive::relativePathFor(QUrl(url));
    // A 200 record with a file but no size or hash, added only in the setups that call addRecord.
    archive::ResourceRecord r;
    r.url = url;
    r.file = relative;
    r.status = 200;
    if (setup == u"saved") {
        archive.add(url, 200, "a=1");
    } else if (setup == u"layout" || setup == u"layoutlink" || setup == u"gone" || setup == u"link") {
        QVERIFY(QDir().mkpath(QFileInfo(archive.path(relative)).absolutePath()));
        if (setup == u"layout")
            QVERIFY(writeFile(archive.path(relative), "a=1"));
        if (setup == u"link" || setup == u"layoutlink")
            QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.txt")), archive.path(relative)));
        if (setup == u"link" || setup == u"gone")
            archive.addRecord(r);
    } else if (setup == u"folderlink") {
        // Here site.example is a real folder, but its data subfolder is a link to a folder outside
        // the archive that holds its own data/vars.txt. The layout relies on relativePathFor
        // placing the address under site.example/data.
        QVERIFY(QDir().mkpath(archive.path(QStringLiteral("site.example"))));
        QVERIFY(writeFile(outside.filePath(QStringLiteral("data/vars.txt")), "secret"));
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("data")), archive.path(QStringLiteral("site.example/data"))));
        archive.addRecord(r);
    } else if (setup == u"failed") {
        // A failure recorded with no answer: no file and status 0.
        r.file.clear();
        r.status = 0;
        archive.addRecord(r);
    }
    // Added in every setup, so even for "none" the index exists and holds a record, just none for
    // the asked address.
    archive.add(QStringLiteral("http://site.example/movie.swf"), 200, movieLoading({}));
    QVERIFY(archive.valid());
    QString error;
    // Reads the index back from disk, as the program does.
    std::optional<archive::Index> index = archive::Index::read(archive.dir(), &error);
    QVERIFY2(index, qPrintable(error));
    play::ArchiveResources resources(archive.dir(), *index);
    // Starts opposite to the expected flag, so the check passes only if the observer actually ran
    // and reported the expected value.
    bool sawMissing = !missing;
    resources.setObserver([&](const PlayerRequest&, const PlayerAnswer&, bool m) { sawMissing = m; });
    PlayerRequest request;
    request.method = QStringLiteral("GET");
    request.url = QUrl(url);
    std::optional<PlayerAnswer> answer;
    resources.answer(request, [&](PlayerAnswer a) { answer = a; });
    QVERIFY(answer);
    QCOMPARE(answer->status, status);
    QCOMPARE(sawMissing, missing);
    // No setup may leak the outside file's content, including through links.
    QVERIFY(!answer->body.contains("secret"));
    if (status == 200)
        QCOMPARE(answer->body, QByteArray("a=1"));
}

// A movie that asks again and again is answered as missing once its play
// has asked too often or been given too much, with the files still there.
void TstZorvanePlay::aPlayReadsWithinItsBudget_data()
{
    QTest::addColumn<bool>("fromArchive");
    QTest::addColumn<int>("requests");
    QTest::addColumn<qint64>("bytes");
    // The file is "v=" plus 58 bytes, 60 in all, asked for five times.
    QTest::addColumn<QList<int>>("statuses"); // of five requests for the same 60-byte file
    for (const bool fromArchive : {false, true}) {
        const char* where = fromArchive ? "archive" : "folder";
        // The byte limit of 1<<30 never binds, so the request limit does: three 200s, then 404 for
        // the fourth and fifth.
        QTest::addRow("%s: three requests", where) << fromArchive << 3 << (qint64(1) << 30) << QList<int>{200, 200, 200, 404, 404};
        // The first 60 bytes fit within 100; a second answer would reach 120 and is refused, and
        // so is every request after it.
        QTest::addRow("%s: 100 bytes", where) << fromArchive << 100 << qint64(100) << QList<int>{200, 404, 404, 404, 404};
        // Two answers total exactly 120 bytes and are allowed; a third would reach 180.
        QTest::addRow("%s: 120 bytes", where) << fromArchive << 100 << qint64(120) << QList<int>{200, 200, 404, 404, 404};
    }
}

void TstZorvanePlay::aPlayReadsWithinItsBudget()
{
    QFETCH(bool, fromArchive);
    QFETCH(int, requests);
    QFETCH(qint64, bytes);
    QFETCH(QList<int>, statuses);
    const QByteArray vars = "v=" + QByteArray(58, 'x');
    play::PlayBudget budget;
    budget.maxRequests = requests;
    budget.maxBytes = bytes;
    Fixture archive;
    const QString url = QStringLiteral("http://site.example/data/vars.txt");
    archive.add(url, 200, vars);
    QVERIFY(archive.valid());
    std::unique_ptr<PlayerResources> resources;
    PlayerRequest request;
    request.method = QStringLiteral("GET");
    if (fromArchive) {
        QString error;
        std::optional<archive::Index> index = archive::Index::read(archive.dir(), &error);
        QVERIFY2(index, qPrintable(error));
        // Reading from the archive: the resource is asked for by its web address.
        resources = std::make_unique<play::ArchiveResources>(archive.dir(), *index, budget);
        request.url = QUrl(url);
    } else {
        const QString file = archive.path(archive::relativePathFor(QUrl(url)));
        // Reading from a folder: the same saved file is asked for by its file URL, with the budget
        // applied in the same way.
        resources = std::make_unique<play::FolderResources>(QFileInfo(file).absolutePath(), budget);
        request.url = QUrl::fromLocalFile(file);
    }
    QList<int> got;
    // All five requests go to one resources object, so its counts build up across them.
    for (int k = 0; k < statuses.size(); ++k) {
        std::optional<PlayerAnswer> answer;
        resources->answer(request, [&](PlayerAnswer a) { answer = a; });
        QVERIFY(answer);
        got.append(answer->status);
        // A refused answer must carry no body; a 200 carries the full 60 bytes.
        QCOMPARE(answer->body, answer->status == 200 ? vars : QByteArray());
    }
    QCOMPARE(got, statuses);
}

void TstZorvanePlay::stageSizeOfHeader_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QSize>("size");
    SwfOptions o;
    o.width = 777;
    o.height = 333;
    QTest::newRow("FWS") << makeSwf(o) << QSize(777, 333);
    o.compressed = true;
    QTest::newRow("CWS") << makeSwf(o) << QSize(777, 333);
    // The first 20 bytes of the compressed movie are enough to read the stage size.
    QTest::newRow("CWS, first bytes only") << makeSwf(o).left(20) << QSize(777, 333);
    // A header starting with "ZWS", followed by zero bytes, gives no size: an empty QSize.
    QTest::newRow("LZMA") << QByteArray("ZWS\x0d") + QByteArray(40, '\0') << QSize();
    // Bytes that do not start like a movie give an empty QSize.
    QTest::newRow("not a movie") << QByteArray("GIF89a0000000000") << QSize();
    // Nine bytes of a movie are too short for the size, so an empty QSize comes back.
    QTest::newRow("cut header") << makeSwf(SwfOptions{}).left(9) << QSize();
}

void TstZorvanePlay::stageSizeOfHeader()
{
    QFETCH(QByteArray, head);
    QFETCH(QSize, size);
    // stageSize works on the header bytes alone, so partial files are accepted wherever they hold
    // enough.
    QCOMPARE(play::stageSize(head), size);
}

// Runs every slot with a QCoreApplication and no GUI, which the child-process runs and file work
// need.
QTEST_GUILESS_MAIN(TstZorvanePlay)
#include "tst_zorvaneplay.moc"
