// The preview's calls and their order, checked on recording players: which
// player gets which call, and when the list gets the focus.
#include "library/preview/flashpreview.h"
#include "zorvane/common/runtimeerror.h"
#include <QtTest>

using namespace zv;

namespace {

using Log = QStringList;

// Records every call as "k:call"; answers playing() from its own flag; can
// be told to throw on one call.
class RecordingPlayer : public FlashPlayer {
public:
    // Index k becomes the "k:" prefix of every entry this player writes into the shared log, so
    // one log can show the order of calls across players, factory and list.
    RecordingPlayer(int index, Log& log) : m_index(index), m_log(log) {}
    QWidget* widget() override { return nullptr; }
    // setMovie alone also sets m_playing, so a player that only got a movie already answers
    // playing() as true.
    void setMovie(const QString& url) override
    {
        record(QStringLiteral("setMovie(%1)").arg(url));
        m_movie = url;
        m_playing = true;
    }
    QString movie() const override { return m_movie; }
    void play() override
    {
        record(QStringLiteral("play"));
        m_playing = true;
    }
    bool playing() const override
    {
        // playing() is const but record() is not, so the cast is what lets the query itself appear
        // in the log; tests can then check that a player was asked before it was stopped.
        const_cast<RecordingPlayer*>(this)->record(QStringLiteral("playing"));
        return m_playing;
    }
    void stopPlay() override
    {
        record(QStringLiteral("stopPlay"));
        m_playing = false;
    }
    void setVisible(bool v) override
    {
        record(v ? QStringLiteral("show") : QStringLiteral("hide"));
        m_visible = v;
    }
    bool isVisible() const override { return m_visible; }
    // The comma operator runs record() first, so if the call is set to throw, the assignment to
    // m_left is skipped and the field keeps its old value; the same holds for the three setters
    // below.
    void setLeft(int px) override { record(QStringLiteral("left=%1").arg(px)), m_left = px; }
    void setTop(int px) override { record(QStringLiteral("top=%1").arg(px)), m_top = px; }
    void setWidth(int px) override { record(QStringLiteral("width=%1").arg(px)), m_width = px; }
    void setHeight(int px) override { record(QStringLiteral("height=%1").arg(px)), m_height = px; }
    int left() const override { return m_left; }
    int top() const override { return m_top; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }

    // These fields are public so a test can set a starting state, such as a player already playing
    // or player 0's geometry, without writing anything to the log.
    bool m_playing = false;
    bool m_visible = false;
    QString m_throwOn;      // a call name that throws
    bool m_throwStd = false; // throw a std::exception instead of a RuntimeError
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;

private:
    // The entry is logged before any throw, so a failing call is always the last entry in the log.
    // Matching is by prefix: "setMovie" catches "setMovie(m2)", and "play" also catches "playing".
    void record(const QString& call)
    {
        m_log << QStringLiteral("%1:%2").arg(m_index).arg(call);
        if (!m_throwOn.isEmpty() && call.startsWith(m_throwOn)) {
            if (m_throwStd)
                throw std::runtime_error("player failed");
            throw RuntimeError(QStringLiteral("player failed"));
        }
    }
    int m_index;
    Log& m_log;
    QString m_movie;
};

// Players get numbers counting up from next, and each creation is logged as "create k" ahead of
// that player's own calls. For example, next = 1 gives players 1, 2, 3.
class RecordingFactory : public FlashPlayerFactory {
public:
    explicit RecordingFactory(Log& log, int next) : m_log(log), m_next(next) {}
    std::unique_ptr<FlashPlayer> create(QWidget*) override
    {
        m_log << QStringLiteral("create %1").arg(m_next);
        return std::make_unique<RecordingPlayer>(m_next++, m_log);
    }

private:
    Log& m_log;
    int m_next;
};

// Rows given as a selection pattern ("-x-": row 2 highlighted); tags are
// "m1".."mN". Records the focus calls in the same log.
class RecordingList : public PreviewList {
public:
    RecordingList(const QString& pattern, Log& log) : m_pattern(pattern), m_log(log) {}
    int count() const override { return int(m_pattern.size()); }
    // pos1 counts from 1, so row 1 is m_pattern[0]; only 'x' counts as highlighted.
    bool selected(int pos1) const override { return m_pattern.at(pos1 - 1) == u'x'; }
    QString tag(int pos1) const override
    {
        // Entries of m_tags take priority and later rows fall back to "m<pos1>". For example, with
        // two tags, row 3 yields "m3".
        return pos1 <= m_tags.size() ? m_tags.at(pos1 - 1) : QStringLiteral("m%1").arg(pos1);
    }
    // focus() writes into the same log as the players, so tests can check that it comes after
    // every player call, or that it never comes.
    void focus() override { m_log << QStringLiteral("focus"); }
    QString pageAddress() const override { return m_page; }
    // Public so a test can move the highlight between calls.
    QString m_pattern;
    QStringList m_tags; // "m1".."mN" past its end
    QString m_page;

private:
    Log& m_log;
};

// A family of n recording players; playingPattern "p-" marks the ones playing.
PlayerFamily family(int n, Log& log, const QString& playingPattern = {})
{
    // Player k is playing only if playingPattern has a 'p' at k; a shorter pattern leaves the
    // remaining players stopped. For example, n = 3 with "p-" gives player 0 playing and players 1
    // and 2 stopped.
    PlayerFamily f;
    for (int k = 0; k < n; ++k) {
        auto p = std::make_unique<RecordingPlayer>(k, log);
        p->m_playing = k < playingPattern.size() && playingPattern.at(k) == u'p';
        f.push_back(std::move(p));
    }
    return f;
}

// The downcast assumes f holds RecordingPlayers, as family() and RecordingFactory build them; it
// gives tests access to the public fields.
RecordingPlayer& rec(PlayerFamily& f, int k)
{
    return static_cast<RecordingPlayer&>(*f[size_t(k)]);
}

} // namespace

class TstFlashPreview : public QObject {
    Q_OBJECT
private slots:
    void subLoadSwfControlCreatesMissingPlayers_data();
    void subLoadSwfControlCreatesMissingPlayers();
    void subLoadSwfControlWithoutPlayerZero();
    void subLoadSwfControlTwiceAddsNothing();
    void click_data();
    void click();
    void keyUpIsAClick();
    void moviesOfAWebPageAreWebMovies_data();
    void moviesOfAWebPageAreWebMovies();
    void clickAgainAssignsMovieAgain();
    void errorEndsClickSilently_data();
    void errorEndsClickSilently();
    void switchOffHidesAndStopsAll_data();
    void switchOffHidesAndStopsAll();
    void switchOffSurvivesAFailingPlayer();
    void switchOnPreviewsHighlight();
    void switchOffThenKeysChangeNothing();
};

// Player 0 already exists, so N rows need players 1 to N-1 created. Each new player is hidden and
// then given player 0's left, top, height and width, in that order. N=0 and N=1 create nothing;
// N=4 creates three players with six entries each.
void TstFlashPreview::subLoadSwfControlCreatesMissingPlayers_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<Log>("expected");
    const Log setup{QStringLiteral("hide"), QStringLiteral("left=2"), QStringLiteral("top=3"),
                    QStringLiteral("height=119"), QStringLiteral("width=195")};
    auto created = [&](int k) {
        Log l{QStringLiteral("create %1").arg(k)};
        for (const QString& c : setup)
            l << QStringLiteral("%1:%2").arg(k).arg(c);
        return l;
    };
    QTest::newRow("N=0") << 0 << Log{};
    QTest::newRow("N=1") << 1 << Log{};
    QTest::newRow("N=2") << 2 << created(1);
    QTest::newRow("N=4") << 4 << created(1) + created(2) + created(3);
}

// Player 0's geometry is set on its fields directly, so the log holds only the new players' calls.
// The family never drops below the one player it started with, which is why the size is max(rows,
// 1).
void TstFlashPreview::subLoadSwfControlCreatesMissingPlayers()
{
    QFETCH(int, rows);
    QFETCH(Log, expected);
    Log log;
    PlayerFamily f = family(1, log);
    rec(f, 0).m_left = 2;
    rec(f, 0).m_top = 3;
    rec(f, 0).m_width = 195;
    rec(f, 0).m_height = 119;
    // A pattern of only '-' characters, so no row is highlighted.
    RecordingList list(QString(rows, u'-'), log);
    RecordingFactory factory(log, 1);
    subLoadSwfControl(list, f, factory, nullptr);
    QCOMPARE(log, expected);
    QCOMPARE(int(f.size()), std::max(rows, 1));
    for (size_t k = 1; k < f.size(); ++k) {
        QVERIFY(!f[k]->isVisible());
        QCOMPARE(f[k]->width(), 195);
        QCOMPARE(f[k]->height(), 119);
    }
}

// With no player 0 there is no geometry to copy, so nothing is created and neither the factory nor
// any player writes to the log.
void TstFlashPreview::subLoadSwfControlWithoutPlayerZero()
{
    Log log;
    PlayerFamily f;
    RecordingList list(QStringLiteral("---"), log);
    RecordingFactory factory(log, 0);
    subLoadSwfControl(list, f, factory, nullptr);
    QVERIFY(f.empty());
    QVERIFY(log.isEmpty());
}

// The second call finds three players for three rows, so it neither calls the factory nor touches
// any player.
void TstFlashPreview::subLoadSwfControlTwiceAddsNothing()
{
    Log log;
    PlayerFamily f = family(1, log);
    RecordingList list(QStringLiteral("---"), log);
    RecordingFactory factory(log, 1);
    subLoadSwfControl(list, f, factory, nullptr);
    QCOMPARE(f.size(), size_t(3));
    log.clear();
    subLoadSwfControl(list, f, factory, nullptr);
    QCOMPARE(f.size(), size_t(3));
    QVERIFY(log.isEmpty());
}

// In each expected log the chosen row's player gets setMovie with its tag, then show, then play.
// Every other player is then hidden and asked playing(), and stopped only if it answers true.
// focus comes last. With the switch at 0 the log stays empty, focus included.
void TstFlashPreview::click_data()
{
    QTest::addColumn<QString>("rows");     // x = highlighted
    QTest::addColumn<QString>("playing");  // p = player playing before the click
    QTest::addColumn<int>("switchValue");
    QTest::addColumn<Log>("expected");
    QTest::newRow("switch off") << "x--" << "p--" << 0 << Log{};
    QTest::newRow("N=0") << "" << "" << 1 << Log{"focus"};
    QTest::newRow("N=1 highlighted") << "x" << "" << 1
                                     << Log{"0:setMovie(m1)", "0:show", "0:play", "focus"};
    // With nothing highlighted no player is touched, so player 0 keeps playing and only the focus
    // moves.
    QTest::newRow("N=1 none highlighted") << "-" << "p" << 1 << Log{"focus"};
    QTest::newRow("N=3 second, first playing")
        << "-x-" << "p--" << 1
        << Log{"1:setMovie(m2)", "1:show", "1:play", "0:hide", "0:playing", "0:stopPlay",
               "2:hide", "2:playing", "focus"};
    // Rows 1 and 3 are both highlighted. The lowest row wins, so player 2 is treated like any
    // other player and stopped.
    QTest::newRow("N=3 first and third: first wins")
        << "x-x" << "-pp" << 1
        << Log{"0:setMovie(m1)", "0:show", "0:play", "1:hide", "1:playing", "1:stopPlay",
               "2:hide", "2:playing", "2:stopPlay", "focus"};
    QTest::newRow("N=3 last") << "--x" << "---" << 1
        << Log{"2:setMovie(m3)", "2:show", "2:play", "0:hide", "0:playing", "1:hide",
               "1:playing", "focus"};
    QTest::newRow("N=3 none") << "---" << "p--" << 1 << Log{"focus"};
}

void TstFlashPreview::click()
{
    QFETCH(QString, rows);
    QFETCH(QString, playing);
    QFETCH(int, switchValue);
    QFETCH(Log, expected);
    Log log;
    // An empty row pattern still gets one player, like the family that subLoadSwfControl leaves
    // for zero rows.
    PlayerFamily f = family(std::max(int(rows.size()), 1), log, playing);
    RecordingList list(rows, log);
    lsvFlashUrl_Click(list, switchValue, f);
    QCOMPARE(log, expected);
}

// The expected verdicts: a web page refuses file and data movies, whatever the case of the scheme.
// A file page accepts both kinds of movie. With no page known, web movies are played and file
// movies are not.
void TstFlashPreview::moviesOfAWebPageAreWebMovies_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("movie");
    QTest::addColumn<bool>("played");
    QTest::newRow("web page, web movie") << "http://example.org/p.htm" << "https://example.org/a.swf" << true;
    QTest::newRow("web page, file movie") << "http://example.org/p.htm" << "file:///home/u/a.swf" << false;
    QTest::newRow("web page, upper-case file movie") << "https://example.org/" << "FILE:///home/u/a.swf" << false;
    QTest::newRow("web page, data movie") << "http://example.org/p.htm" << "data:application/x-shockwave-flash,FWS"
                                          << false;
    QTest::newRow("file page, file movie") << "file:///home/u/p.htm" << "file:///home/u/a.swf" << true;
    QTest::newRow("file page, web movie") << "file:///home/u/p.htm" << "http://example.org/a.swf" << true;
    QTest::newRow("no page known, file movie") << "" << "file:///home/u/a.swf" << false;
    QTest::newRow("no page known, web movie") << "" << "http://example.org/a.swf" << true;
}

void TstFlashPreview::moviesOfAWebPageAreWebMovies()
{
    QFETCH(QString, page);
    QFETCH(QString, movie);
    QFETCH(bool, played);
    Log log;
    // Player 0 starts out playing, so even a refused movie shows that the other players are still
    // hidden and stopped.
    PlayerFamily f = family(2, log, QStringLiteral("p-"));
    RecordingList list(QStringLiteral("-x"), log);
    list.m_tags = QStringList{QStringLiteral("http://example.org/first.swf"), movie};
    list.m_page = page;
    lsvFlashUrl_Click(list, 1, f);
    // The test checks mayPreview's verdict as well as the log, so the two must agree.
    QCOMPARE(mayPreview(movie, page), played);
    if (played) {
        QCOMPARE(log, (Log{QStringLiteral("1:setMovie(%1)").arg(movie), "1:show", "1:play", "0:hide", "0:playing",
                           "0:stopPlay", "focus"}));
    } else {
        // Nothing is given the movie, and nothing plays on.
        QCOMPARE(log, (Log{"0:hide", "0:playing", "0:stopPlay", "1:hide", "1:playing", "focus"}));
    }
}

// Two identical setups write to separate logs. Comparing the whole logs shows that a Space release
// with switch value 1 makes the same calls, in the same order, as a click. The emptiness check
// rules out both calls doing nothing.
void TstFlashPreview::keyUpIsAClick()
{
    Log clickLog;
    Log keyLog;
    PlayerFamily a = family(3, clickLog, QStringLiteral("p--"));
    PlayerFamily b = family(3, keyLog, QStringLiteral("p--"));
    RecordingList listA(QStringLiteral("-x-"), clickLog);
    RecordingList listB(QStringLiteral("-x-"), keyLog);
    lsvFlashUrl_Click(listA, 1, a);
    lsvFlashUrl_KeyUp(listB, Qt::Key_Space, 0, 1, b);
    QCOMPARE(keyLog, clickLog);
    QVERIFY(!keyLog.isEmpty());
}

// The second click gives player 0 its movie again even though the player already holds it. Player
// 1 is asked but not stopped, since it is not playing.
void TstFlashPreview::clickAgainAssignsMovieAgain()
{
    Log log;
    PlayerFamily f = family(2, log);
    RecordingList list(QStringLiteral("x-"), log);
    lsvFlashUrl_Click(list, 1, f);
    log.clear();
    lsvFlashUrl_Click(list, 1, f);
    QCOMPARE(log, (Log{"0:setMovie(m1)", "0:show", "0:play", "1:hide", "1:playing", "focus"}));
}

// Each expected log ends with the failing call, and nothing after it runs, focus included. Both
// RuntimeError and std::runtime_error must be caught. In "asking another fails", player 0 was
// already stopped before player 2 throws.
void TstFlashPreview::errorEndsClickSilently_data()
{
    QTest::addColumn<int>("failingPlayer");
    QTest::addColumn<QString>("failingCall");
    QTest::addColumn<bool>("stdException");
    QTest::addColumn<Log>("expected");
    QTest::newRow("movie fails") << 1 << "setMovie" << false << Log{"1:setMovie(m2)"};
    QTest::newRow("play fails") << 1 << "play" << true
                                << Log{"1:setMovie(m2)", "1:show", "1:play"};
    QTest::newRow("hiding another fails") << 0 << "hide" << false
                                          << Log{"1:setMovie(m2)", "1:show", "1:play", "0:hide"};
    QTest::newRow("asking another fails") << 2 << "playing" << true
        << Log{"1:setMovie(m2)", "1:show", "1:play", "0:hide", "0:playing", "0:stopPlay",
               "2:hide", "2:playing"};
}

void TstFlashPreview::errorEndsClickSilently()
{
    QFETCH(int, failingPlayer);
    QFETCH(QString, failingCall);
    QFETCH(bool, stdException);
    QFETCH(Log, expected);
    Log log;
    PlayerFamily f = family(3, log, QStringLiteral("p--"));
    // With "play" on player 1, setMovie and show go through and play throws. Player 1 is never
    // asked playing(), since it is the chosen player.
    rec(f, failingPlayer).m_throwOn = failingCall;
    rec(f, failingPlayer).m_throwStd = stdException;
    RecordingList list(QStringLiteral("-x-"), log);
    lsvFlashUrl_Click(list, 1, f); // nothing escapes
    QCOMPARE(log, expected);       // the rest skipped, the focus too
}

// Switching off hides, asks and, where needed, stops every player. It hands no movie even to the
// highlighted row and does not move the focus.
void TstFlashPreview::switchOffHidesAndStopsAll_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("playing");
    QTest::addColumn<Log>("expected");
    QTest::newRow("N=0") << "" << "" << Log{};
    QTest::newRow("N=1") << "x" << "p" << Log{"0:hide", "0:playing", "0:stopPlay"};
    QTest::newRow("N=3") << "-x-" << "-p-"
                         << Log{"0:hide", "0:playing", "1:hide", "1:playing", "1:stopPlay",
                                "2:hide", "2:playing"};
}

void TstFlashPreview::switchOffHidesAndStopsAll()
{
    QFETCH(QString, rows);
    QFETCH(QString, playing);
    QFETCH(Log, expected);
    Log log;
    PlayerFamily f = family(std::max(int(rows.size()), 1), log, playing);
    RecordingList list(rows, log);
    chkPreview_Click(list, 0, f);
    QCOMPARE(log, expected); // and no focus
}

// Here a failing player does not end the loop. Player 1 throws on hide, so its playing/stopPlay
// are skipped and it stays playing, but player 2 is still hidden and stopped.
void TstFlashPreview::switchOffSurvivesAFailingPlayer()
{
    Log log;
    PlayerFamily f = family(3, log, QStringLiteral("ppp"));
    rec(f, 1).m_throwOn = QStringLiteral("hide");
    RecordingList list(QStringLiteral("x--"), log);
    chkPreview_Click(list, 0, f);
    QCOMPARE(log, (Log{"0:hide", "0:playing", "0:stopPlay", "1:hide", "2:hide", "2:playing",
                       "2:stopPlay"}));
    // Fewer players than rows: the missing ones are skipped.
    log.clear();
    // Two players now serve three rows. Player 0 is hidden and asked but not stopped, since the
    // first pass already stopped it. Player 1 still throws on hide, and row 3 has no player and is
    // skipped.
    f.pop_back();
    chkPreview_Click(list, 0, f);
    QCOMPARE(log, (Log{"0:hide", "0:playing", "1:hide"}));
}

// Switching on with value 1 must produce exactly the calls of a click, starting with the
// highlighted row 3.
void TstFlashPreview::switchOnPreviewsHighlight()
{
    Log clickLog;
    Log switchLog;
    PlayerFamily a = family(3, clickLog);
    PlayerFamily b = family(3, switchLog);
    RecordingList listA(QStringLiteral("--x"), clickLog);
    RecordingList listB(QStringLiteral("--x"), switchLog);
    lsvFlashUrl_Click(listA, 1, a);
    chkPreview_Click(listB, 1, b);
    QCOMPARE(switchLog, clickLog);
    QCOMPARE(switchLog.first(), QStringLiteral("2:setMovie(m3)"));
}

// Player 1 was playing before the switch went off. Afterwards, a moved highlight followed by a key
// release and a click, both with switch value 0, must log nothing and leave every player hidden
// and stopped.
void TstFlashPreview::switchOffThenKeysChangeNothing()
{
    Log log;
    PlayerFamily f = family(3, log, QStringLiteral("-p-"));
    RecordingList list(QStringLiteral("-x-"), log);
    chkPreview_Click(list, 0, f);
    log.clear();
    list.m_pattern = QStringLiteral("--x"); // the highlight moves
    lsvFlashUrl_KeyUp(list, Qt::Key_Down, 0, 0, f);
    lsvFlashUrl_Click(list, 0, f);
    QVERIFY(log.isEmpty());
    for (int k = 0; k < 3; ++k) {
        QVERIFY(!rec(f, k).m_visible);
        QVERIFY(!rec(f, k).m_playing);
    }
}

QTEST_GUILESS_MAIN(TstFlashPreview)
#include "tst_flashpreview.moc"
