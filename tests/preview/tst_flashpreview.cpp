// The preview's rules, on players that keep what they are told: which row's
// movie is shown and plays, that every other player is hidden and stopped,
// that the next player shows before the previous one hides, when the list
// gets the focus, and that a failing player ends a click silently.
#include "library/preview/flashpreview.h"
#include "zorvane/common/runtimeerror.h"
#include <QtTest>

using namespace zv;

namespace {

// Keeps its movie, whether it is shown and whether it plays (a new movie
// plays at once, as Ruffle's does), and the step of the preview at which it
// was last shown and hidden. Can be told to throw on one call.
class StatePlayer : public FlashPlayer {
public:
    explicit StatePlayer(int& steps) : m_steps(steps) {}
    QWidget* widget() override { return nullptr; }
    void setMovie(const QString& url) override
    {
        failOn(QStringLiteral("setMovie"));
        m_movie = url;
        ++moviesGiven;
        m_playing = true;
    }
    QString movie() const override { return m_movie; }
    void play() override
    {
        failOn(QStringLiteral("play"));
        m_playing = true;
    }
    bool playing() const override
    {
        const_cast<StatePlayer*>(this)->failOn(QStringLiteral("playing"));
        return m_playing;
    }
    void stopPlay() override
    {
        failOn(QStringLiteral("stopPlay"));
        m_playing = false;
    }
    void setVisible(bool v) override
    {
        failOn(v ? QStringLiteral("show") : QStringLiteral("hide"));
        m_visible = v;
        (v ? shownAt : hiddenAt) = ++m_steps;
    }
    bool isVisible() const override { return m_visible; }
    void setLeft(int px) override { m_left = px; }
    void setTop(int px) override { m_top = px; }
    void setWidth(int px) override { m_width = px; }
    void setHeight(int px) override { m_height = px; }
    int left() const override { return m_left; }
    int top() const override { return m_top; }
    int width() const override { return m_width; }
    int height() const override { return m_height; }

    bool m_playing = false;
    bool m_visible = false;
    int moviesGiven = 0;
    int shownAt = 0; // 0: not yet
    int hiddenAt = 0;
    QString throwOn;         // a call that throws
    bool throwStd = false;   // a std::exception instead of a RuntimeError
    int m_left = 0, m_top = 0, m_width = 0, m_height = 0;

private:
    void failOn(const QString& call)
    {
        if (call != throwOn)
            return;
        if (throwStd)
            throw std::runtime_error("player failed");
        throw RuntimeError(QStringLiteral("player failed"));
    }
    int& m_steps;
    QString m_movie;
};

class CountingFactory : public FlashPlayerFactory {
public:
    explicit CountingFactory(int& steps) : m_steps(steps) {}
    std::unique_ptr<FlashPlayer> create(QWidget*) override
    {
        ++created;
        return std::make_unique<StatePlayer>(m_steps);
    }
    int created = 0;

private:
    int& m_steps;
};

// Rows given as a selection pattern ("-x-": row 2 highlighted); tags are
// "m1".."mN". Counts the times it is given the focus.
class PatternList : public PreviewList {
public:
    explicit PatternList(const QString& pattern) : m_pattern(pattern) {}
    int count() const override { return int(m_pattern.size()); }
    bool selected(int pos1) const override { return m_pattern.at(pos1 - 1) == u'x'; }
    QString tag(int pos1) const override
    {
        return pos1 <= m_tags.size() ? m_tags.at(pos1 - 1) : QStringLiteral("m%1").arg(pos1);
    }
    void focus() override { ++focused; }
    QString pageAddress() const override { return m_page; }
    QString m_pattern;
    QStringList m_tags; // "m1".."mN" past its end
    QString m_page;
    int focused = 0;
};

// n players with their steps; playingPattern "p-" marks the ones playing.
struct Family {
    Family(int n, const QString& playingPattern = {})
    {
        for (int k = 0; k < n; ++k) {
            auto p = std::make_unique<StatePlayer>(steps);
            p->m_playing = k < playingPattern.size() && playingPattern.at(k) == u'p';
            players.push_back(std::move(p));
        }
    }
    StatePlayer& operator[](int k) { return static_cast<StatePlayer&>(*players[size_t(k)]); }
    int size() const { return int(players.size()); }
    // "x" for each shown player, "-" for each hidden one.
    QString shown()
    {
        QString s;
        for (int k = 0; k < size(); ++k)
            s += (*this)[k].isVisible() ? u'x' : u'-';
        return s;
    }
    // "p" for each playing player, "-" for each stopped one.
    QString playing()
    {
        QString s;
        for (int k = 0; k < size(); ++k)
            s += (*this)[k].m_playing ? u'p' : u'-';
        return s;
    }
    // Each player's state as one line, to compare two families.
    QStringList states()
    {
        QStringList lines;
        for (int k = 0; k < size(); ++k) {
            StatePlayer& p = (*this)[k];
            lines << QStringLiteral("%1 %2 %3 %4").arg(p.movie()).arg(p.isVisible()).arg(p.m_playing).arg(p.moviesGiven);
        }
        return lines;
    }
    int steps = 0;
    PlayerFamily players;
};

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

void TstFlashPreview::subLoadSwfControlCreatesMissingPlayers_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("N=0") << 0;
    QTest::newRow("N=1") << 1;
    QTest::newRow("N=2") << 2;
    QTest::newRow("N=4") << 4;
}

// A player for each row, the first one's: the new ones hidden, where the
// first one is and as large.
void TstFlashPreview::subLoadSwfControlCreatesMissingPlayers()
{
    QFETCH(int, rows);
    Family f(1);
    f[0].m_left = 2;
    f[0].m_top = 3;
    f[0].m_width = 195;
    f[0].m_height = 119;
    PatternList list(QString(rows, u'-'));
    CountingFactory factory(f.steps);
    subLoadSwfControl(list, f.players, factory, nullptr);
    QCOMPARE(factory.created, std::max(rows - 1, 0));
    QCOMPARE(f.size(), std::max(rows, 1));
    for (int k = 1; k < f.size(); ++k) {
        QVERIFY(!f[k].isVisible());
        QVERIFY(!f[k].m_playing);
        QCOMPARE(QRect(f[k].left(), f[k].top(), f[k].width(), f[k].height()), QRect(2, 3, 195, 119));
    }
}

void TstFlashPreview::subLoadSwfControlWithoutPlayerZero()
{
    Family f(0);
    PatternList list(QStringLiteral("---"));
    CountingFactory factory(f.steps);
    subLoadSwfControl(list, f.players, factory, nullptr);
    QVERIFY(f.players.empty());
    QCOMPARE(factory.created, 0);
}

void TstFlashPreview::subLoadSwfControlTwiceAddsNothing()
{
    Family f(1);
    PatternList list(QStringLiteral("---"));
    CountingFactory factory(f.steps);
    subLoadSwfControl(list, f.players, factory, nullptr);
    QCOMPARE(f.size(), 3);
    subLoadSwfControl(list, f.players, factory, nullptr);
    QCOMPARE(f.size(), 3);
    QCOMPARE(factory.created, 2);
}

void TstFlashPreview::click_data()
{
    QTest::addColumn<QString>("rows");        // x = highlighted
    QTest::addColumn<QString>("playing");     // p = player playing before the click
    QTest::addColumn<int>("switchValue");
    QTest::addColumn<QString>("shownAfter");  // x = player shown after the click
    QTest::addColumn<QString>("playingAfter");
    QTest::addColumn<bool>("focused");
    QTest::newRow("switch off") << "x--" << "p--" << 0 << "---" << "p--" << false;
    QTest::newRow("N=0") << "" << "" << 1 << "-" << "-" << true;
    QTest::newRow("N=1 highlighted") << "x" << "" << 1 << "x" << "p" << true;
    QTest::newRow("N=1 none highlighted") << "-" << "p" << 1 << "-" << "p" << true;
    QTest::newRow("N=3 second, first playing") << "-x-" << "p--" << 1 << "-x-" << "-p-" << true;
    QTest::newRow("N=3 first and third: first wins") << "x-x" << "-pp" << 1 << "x--" << "p--" << true;
    QTest::newRow("N=3 last") << "--x" << "---" << 1 << "--x" << "--p" << true;
    QTest::newRow("N=3 none") << "---" << "p--" << 1 << "---" << "p--" << true;
}

// The first highlighted row's player gets that row's movie, shows and plays;
// it shows before any other is hidden (the preview's engine passes from the
// one to the next), and every other player is hidden and stopped. Without a
// highlighted row nothing changes but the focus.
void TstFlashPreview::click()
{
    QFETCH(QString, rows);
    QFETCH(QString, playing);
    QFETCH(int, switchValue);
    QFETCH(QString, shownAfter);
    QFETCH(QString, playingAfter);
    QFETCH(bool, focused);
    Family f(std::max(int(rows.size()), 1), playing);
    PatternList list(rows);
    lsvFlashUrl_Click(list, switchValue, f.players);
    QCOMPARE(f.shown(), shownAfter);
    QCOMPARE(f.playing(), playingAfter);
    QCOMPARE(list.focused, focused ? 1 : 0);
    const int shown = shownAfter.indexOf(u'x');
    for (int k = 0; k < f.size(); ++k) {
        QCOMPARE(f[k].moviesGiven, k == shown ? 1 : 0);
        if (k == shown)
            QCOMPARE(f[k].movie(), QStringLiteral("m%1").arg(k + 1));
        else if (shown >= 0 && f[k].hiddenAt != 0)
            QVERIFY2(f[shown].shownAt < f[k].hiddenAt, qPrintable(QString::number(k)));
    }
}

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
    Family f(2, QStringLiteral("p-"));
    PatternList list(QStringLiteral("-x"));
    list.m_tags = QStringList{QStringLiteral("http://example.org/first.swf"), movie};
    list.m_page = page;
    lsvFlashUrl_Click(list, 1, f.players);
    QCOMPARE(mayPreview(movie, page), played);
    QCOMPARE(list.focused, 1);
    if (played) {
        QCOMPARE(f.shown(), QStringLiteral("-x"));
        QCOMPARE(f.playing(), QStringLiteral("-p"));
        QCOMPARE(f[1].movie(), movie);
    } else {
        // Nothing is given the movie, and nothing plays on.
        QCOMPARE(f.shown(), QStringLiteral("--"));
        QCOMPARE(f.playing(), QStringLiteral("--"));
        QCOMPARE(f[1].moviesGiven, 0);
    }
}

void TstFlashPreview::keyUpIsAClick()
{
    Family a(3, QStringLiteral("p--"));
    Family b(3, QStringLiteral("p--"));
    PatternList listA(QStringLiteral("-x-"));
    PatternList listB(QStringLiteral("-x-"));
    lsvFlashUrl_Click(listA, 1, a.players);
    lsvFlashUrl_KeyUp(listB, Qt::Key_Space, 0, 1, b.players);
    QCOMPARE(b.states(), a.states());
    QCOMPARE(b.shown(), QStringLiteral("-x-"));
    QCOMPARE(listB.focused, listA.focused);
}

// Clicking the shown row again gives its player the movie again (Ruffle
// loads it from the start).
void TstFlashPreview::clickAgainAssignsMovieAgain()
{
    Family f(2);
    PatternList list(QStringLiteral("x-"));
    lsvFlashUrl_Click(list, 1, f.players);
    lsvFlashUrl_Click(list, 1, f.players);
    QCOMPARE(f[0].moviesGiven, 2);
    QCOMPARE(f.shown(), QStringLiteral("x-"));
    QCOMPARE(f.playing(), QStringLiteral("p-"));
    QCOMPARE(list.focused, 2);
}

void TstFlashPreview::errorEndsClickSilently_data()
{
    QTest::addColumn<int>("failingPlayer");
    QTest::addColumn<QString>("failingCall");
    QTest::addColumn<bool>("stdException");
    QTest::addColumn<QString>("shownAfter");
    QTest::addColumn<QString>("playingAfter");
    // Rows "-x-", the first player playing before the click.
    QTest::newRow("movie fails") << 1 << "setMovie" << false << "---" << "p--";
    QTest::newRow("play fails") << 1 << "play" << true << "-x-" << "pp-";
    QTest::newRow("hiding another fails") << 0 << "hide" << false << "-x-" << "pp-";
    QTest::newRow("asking another fails") << 2 << "playing" << true << "-x-" << "-p-";
}

// An error of a player ends the click where it happened: nothing escapes,
// the players keep the state reached, and the list is not given the focus.
void TstFlashPreview::errorEndsClickSilently()
{
    QFETCH(int, failingPlayer);
    QFETCH(QString, failingCall);
    QFETCH(bool, stdException);
    QFETCH(QString, shownAfter);
    QFETCH(QString, playingAfter);
    Family f(3, QStringLiteral("p--"));
    f[failingPlayer].throwOn = failingCall;
    f[failingPlayer].throwStd = stdException;
    PatternList list(QStringLiteral("-x-"));
    lsvFlashUrl_Click(list, 1, f.players); // nothing escapes
    QCOMPARE(f.shown(), shownAfter);
    QCOMPARE(f.playing(), playingAfter);
    QCOMPARE(list.focused, 0);
}

void TstFlashPreview::switchOffHidesAndStopsAll_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("playing");
    QTest::newRow("N=0") << "" << "";
    QTest::newRow("N=1") << "x" << "p";
    QTest::newRow("N=3") << "-x-" << "-p-";
}

void TstFlashPreview::switchOffHidesAndStopsAll()
{
    QFETCH(QString, rows);
    QFETCH(QString, playing);
    Family f(std::max(int(rows.size()), 1), playing);
    for (int k = 0; k < playing.size(); ++k)
        f[k].setVisible(playing.at(k) == u'p');
    PatternList list(rows);
    chkPreview_Click(list, 0, f.players);
    const QString none(f.size(), u'-');
    QCOMPARE(f.shown(), none);
    QCOMPARE(f.playing(), none);
    QCOMPARE(list.focused, 0);
}

// A player that fails does not keep the others playing.
void TstFlashPreview::switchOffSurvivesAFailingPlayer()
{
    Family f(3, QStringLiteral("ppp"));
    for (int k = 0; k < 3; ++k)
        f[k].setVisible(true);
    f[1].throwOn = QStringLiteral("hide");
    PatternList list(QStringLiteral("x--"));
    chkPreview_Click(list, 0, f.players);
    QCOMPARE(f.shown(), QStringLiteral("-x-"));
    QCOMPARE(f.playing(), QStringLiteral("-p-"));
    // Fewer players than rows: the missing ones are skipped.
    f[1].throwOn.clear();
    f.players.pop_back();
    chkPreview_Click(list, 0, f.players);
    QCOMPARE(f.shown(), QStringLiteral("--"));
    QCOMPARE(f.playing(), QStringLiteral("--"));
    QCOMPARE(list.focused, 0);
}

void TstFlashPreview::switchOnPreviewsHighlight()
{
    Family a(3);
    Family b(3);
    PatternList listA(QStringLiteral("--x"));
    PatternList listB(QStringLiteral("--x"));
    lsvFlashUrl_Click(listA, 1, a.players);
    chkPreview_Click(listB, 1, b.players);
    QCOMPARE(b.states(), a.states());
    QCOMPARE(b[2].movie(), QStringLiteral("m3"));
    QCOMPARE(b.shown(), QStringLiteral("--x"));
    QCOMPARE(listB.focused, 1);
}

void TstFlashPreview::switchOffThenKeysChangeNothing()
{
    Family f(3, QStringLiteral("-p-"));
    f[1].setVisible(true);
    PatternList list(QStringLiteral("-x-"));
    chkPreview_Click(list, 0, f.players);
    const QStringList off = f.states();
    list.m_pattern = QStringLiteral("--x"); // the highlight moves
    lsvFlashUrl_KeyUp(list, Qt::Key_Down, 0, 0, f.players);
    lsvFlashUrl_Click(list, 0, f.players);
    QCOMPARE(f.states(), off);
    QCOMPARE(f.shown(), QStringLiteral("---"));
    QCOMPARE(f.playing(), QStringLiteral("---"));
    QCOMPARE(list.focused, 0);
}

QTEST_GUILESS_MAIN(TstFlashPreview)
#include "tst_flashpreview.moc"
