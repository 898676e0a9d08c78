// The preview with real Ruffle players: a list of movies served from
// 127.0.0.1, players stacked in a panel, driven as the window drives them.
// After every step exactly one player is visible and playing (its row's
// movie on screen), or none when the switch is off.
#include "support/playertestsupport.h"
#include "platform/player/ruffleplayer.h"
#include "library/preview/flashpreview.h"
#include "support/testhttpserver.h"
#include "tools/swfgen/swfgen.h"
#include <QApplication>
#include <QListWidget>
#include <QWebEngineView>
#include <QtTest>
#include <httplib.h>
#include <atomic>
#include <map>
#include <mutex>

using namespace zv;

namespace {

// Row k's movie has its own background colour, so a grab tells which plays.
const QColor kColours[] = {QColor(0x00, 0x00, 0x80), QColor(0x00, 0x80, 0x00), QColor(0x80, 0x00, 0x00)};

// The movie list as the preview sees it, over a real list widget.
class ListWidgetPreviewList : public PreviewList {
public:
    explicit ListWidgetPreviewList(QListWidget* w) : m_w(w) {}
    int count() const override { return m_w->count(); }
    bool selected(int pos1) const override { return m_w->item(pos1 - 1)->isSelected(); }
    QString tag(int pos1) const override { return m_w->item(pos1 - 1)->data(Qt::UserRole).toString(); }
    void focus() override { m_w->setFocus(); }

private:
    QListWidget* m_w;
};

} // namespace

class TstPreviewPlayback : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void previewFollowsHighlight_data();
    void previewFollowsHighlight();
    void manyRowsMakeWidgetsOnlyWhenShown();

private:
    int hits(int row)
    {
        std::lock_guard lock(m_mutex);
        return m_hits[row];
    }
    // Exactly one player visible, that one playing and showing row's movie;
    // all others hidden and not playing.
    bool onlyRowPlays(int row) const;
    bool nonePlays() const;

    test::TestHttpServer m_server;
    std::mutex m_mutex;
    std::map<int, int> m_hits;
    std::unique_ptr<QWidget> m_window;
    QListWidget* m_list = nullptr;
    QWidget* m_panel = nullptr;
    std::unique_ptr<ListWidgetPreviewList> m_adapter;
    PlayerFamily m_swfPreview;
    RufflePlayerFactory m_factory;
};

void TstPreviewPlayback::initTestCase()
{
    for (int row = 0; row < 3; ++row) {
        SwfOptions o;
        o.width = 200;
        o.height = 120;
        o.frames = 48;
        o.background = kColours[row].rgb() & 0xFFFFFF;
        o.rectColor = 0xFFFF00;
        const std::string movie = makeSwf(o).toStdString();
        m_server.server().Get(QStringLiteral("/row%1.swf").arg(row + 1).toStdString(),
                              [this, row, movie](const httplib::Request&, httplib::Response& res) {
                                  {
                                      std::lock_guard lock(m_mutex);
                                      ++m_hits[row];
                                  }
                                  res.set_content(movie, "application/x-shockwave-flash");
                              });
    }
    QVERIFY(m_server.start());
}

void TstPreviewPlayback::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(420, 300);
    m_list = new QListWidget(m_window.get());
    m_list->setGeometry(0, 0, 200, 150);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_panel = new QWidget(m_window.get());
    m_panel->setGeometry(210, 10, 197, 121);
    m_adapter = std::make_unique<ListWidgetPreviewList>(m_list);
    // Player 0 as the window's design has it: visible, no movie.
    auto first = m_factory.create(m_panel);
    first->setLeft(0);
    first->setTop(0);
    first->setWidth(195);
    first->setHeight(119);
    first->setVisible(true);
    m_swfPreview.push_back(std::move(first));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->activateWindow();
    std::lock_guard lock(m_mutex);
    m_hits.clear();
}

void TstPreviewPlayback::cleanup()
{
    m_swfPreview.clear();
    m_window.reset();
}

bool TstPreviewPlayback::onlyRowPlays(int row) const
{
    for (int k = 0; k < int(m_swfPreview.size()); ++k) {
        const auto& p = static_cast<const RufflePlayer&>(*m_swfPreview[size_t(k)]);
        if (k != row && (p.isVisible() || p.playing()))
            return false;
    }
    auto& p = static_cast<RufflePlayer&>(*m_swfPreview[size_t(row)]);
    if (!p.isVisible() || !p.playing() || !p.loaded())
        return false;
    const QImage img = p.widget()->grab().toImage();
    return test::pixelsNear(img, kColours[row], 30) > 500;
}

bool TstPreviewPlayback::nonePlays() const
{
    for (const auto& p : m_swfPreview)
        if (p->isVisible() || p->playing())
            return false;
    return true;
}

void TstPreviewPlayback::previewFollowsHighlight_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("N=0") << 0;
    QTest::newRow("N=1") << 1;
    QTest::newRow("N=3") << 3;
}

void TstPreviewPlayback::previewFollowsHighlight()
{
    QFETCH(int, rows);
    for (int r = 1; r <= rows; ++r) {
        auto* item = new QListWidgetItem(QStringLiteral("Flash_%1.swf").arg(r), m_list);
        item->setData(Qt::UserRole, m_server.url(QStringLiteral("/row%1.swf").arg(r)));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    subLoadSwfControl(*m_adapter, m_swfPreview, m_factory, m_panel);
    QCOMPARE(int(m_swfPreview.size()), std::max(rows, 1));
    for (size_t k = 1; k < m_swfPreview.size(); ++k) {
        QVERIFY(!m_swfPreview[k]->isVisible());
        QCOMPARE(m_swfPreview[k]->widget()->geometry(), QRect(0, 0, 195, 119));
    }
    QVERIFY(m_panel->findChildren<QWebEngineView*>().isEmpty()); // no engine before a movie

    m_window->setFocus();
    if (rows == 0) {
        // Clicks and keys only move the focus to the list.
        lsvFlashUrl_Click(*m_adapter, 1, m_swfPreview);
        QTRY_VERIFY(m_list->hasFocus());
        m_window->setFocus();
        lsvFlashUrl_KeyUp(*m_adapter, Qt::Key_Down, 0, 1, m_swfPreview);
        QTRY_VERIFY(m_list->hasFocus());
        chkPreview_Click(*m_adapter, 0, m_swfPreview); // does nothing
        QVERIFY(m_swfPreview[0]->isVisible());
        QVERIFY(!m_swfPreview[0]->playing());
        QVERIFY(m_panel->findChildren<QWebEngineView*>().isEmpty());
        return;
    }

    // Click the first row.
    m_list->item(0)->setSelected(true);
    lsvFlashUrl_Click(*m_adapter, 1, m_swfPreview);
    QTRY_VERIFY(m_list->hasFocus());
    QTRY_VERIFY_WITH_TIMEOUT(onlyRowPlays(0), 40000);
    QCOMPARE(hits(0), 1);

    // Clicking it again reloads and restarts it.
    lsvFlashUrl_Click(*m_adapter, 1, m_swfPreview);
    QVERIFY(!static_cast<RufflePlayer&>(*m_swfPreview[0]).loaded());
    QTRY_COMPARE_WITH_TIMEOUT(hits(0), 2, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(onlyRowPlays(0), 40000);

    // The space bar ticks the row; its release restarts the movie too.
    m_list->setCurrentRow(0);
    QTest::keyClick(m_list, Qt::Key_Space);
    QCOMPARE(m_list->item(0)->checkState(), Qt::Checked);
    QVERIFY(m_list->item(0)->isSelected());
    lsvFlashUrl_KeyUp(*m_adapter, Qt::Key_Space, 0, 1, m_swfPreview);
    QTRY_COMPARE_WITH_TIMEOUT(hits(0), 3, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(onlyRowPlays(0), 40000);

    if (rows == 3) {
        // A key moves the highlight; its release makes the preview follow.
        m_list->setCurrentRow(0);
        const QPointer<QWebEngineView> engine = static_cast<RufflePlayer&>(*m_swfPreview[0]).view();
        QTest::keyClick(m_list, Qt::Key_Down);
        QVERIFY(m_list->item(1)->isSelected());
        lsvFlashUrl_KeyUp(*m_adapter, Qt::Key_Down, 0, 1, m_swfPreview);
        QTRY_VERIFY_WITH_TIMEOUT(onlyRowPlays(1), 40000);
        // The next row's player took over the engine of the row before: one
        // page for the panel, Ruffle not started again.
        QCOMPARE(static_cast<RufflePlayer&>(*m_swfPreview[1]).view(), engine.data());
        QCOMPARE(m_panel->findChildren<QWebEngineView*>().size(), 1);

        // Two highlighted rows: the first in list order plays.
        m_list->item(2)->setSelected(true);
        m_list->item(1)->setSelected(false);
        m_list->item(0)->setSelected(false);
        lsvFlashUrl_Click(*m_adapter, 1, m_swfPreview);
        QTRY_VERIFY_WITH_TIMEOUT(onlyRowPlays(2), 40000);
        m_list->item(1)->setSelected(true);
        lsvFlashUrl_Click(*m_adapter, 1, m_swfPreview);
        QTRY_VERIFY_WITH_TIMEOUT(onlyRowPlays(1), 40000);
    }

    // Switch off: everything hidden and stopped; keys then change nothing.
    const int last = rows == 3 ? 1 : 0;
    const int before = hits(last);
    chkPreview_Click(*m_adapter, 0, m_swfPreview);
    QVERIFY(nonePlays());
    m_window->setFocus();
    lsvFlashUrl_KeyUp(*m_adapter, Qt::Key_Space, 0, 0, m_swfPreview);
    QTest::qWait(400);
    QVERIFY(nonePlays());
    QVERIFY(!m_list->hasFocus());
    QCOMPARE(hits(last), before);

    // Switch on: the highlighted movie loads and plays again.
    chkPreview_Click(*m_adapter, 1, m_swfPreview);
    QTRY_COMPARE_WITH_TIMEOUT(hits(last), before + 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(onlyRowPlays(last), 40000);
    QTRY_VERIFY(m_list->hasFocus());
}

void TstPreviewPlayback::manyRowsMakeWidgetsOnlyWhenShown()
{
    // Thousands of rows: each has its player, but only players that are
    // shown make their widget, and the preview still follows the highlight.
    constexpr int rows = 5000;
    m_list->setUpdatesEnabled(false);
    for (int r = 1; r <= rows; ++r) {
        auto* item = new QListWidgetItem(QStringLiteral("Flash_%1.swf").arg(r), m_list);
        item->setData(Qt::UserRole, m_server.url(QStringLiteral("/row%1.swf").arg((r - 1) % 3 + 1)));
    }
    m_list->setUpdatesEnabled(true);
    subLoadSwfControl(*m_adapter, m_swfPreview, m_factory, m_panel);
    QCOMPARE(int(m_swfPreview.size()), rows);
    auto playerWidgets = [this] {
        return m_panel->findChildren<QWidget*>(QStringLiteral("swfPreview"), Qt::FindDirectChildrenOnly).size();
    };
    QCOMPARE(playerWidgets(), 1); // player 0's, made by the window
    const FlashPlayer& untouched = *m_swfPreview[rows / 2];
    QVERIFY(!untouched.isVisible());
    QCOMPARE(QRect(untouched.left(), untouched.top(), untouched.width(), untouched.height()),
             QRect(0, 0, 195, 119));

    const int row = 3999; // row 4000, whose movie is /row1.swf
    m_list->item(row)->setSelected(true);
    lsvFlashUrl_Click(*m_adapter, 1, m_swfPreview);
    auto& shown = static_cast<RufflePlayer&>(*m_swfPreview[row]);
    QTRY_VERIFY_WITH_TIMEOUT(shown.isVisible() && shown.playing() && shown.loaded()
                                 && test::pixelsNear(shown.widget()->grab().toImage(), kColours[row % 3], 30) > 500,
                             40000);
    QCOMPARE(shown.widget()->geometry(), QRect(0, 0, 195, 119));
    QCOMPARE(playerWidgets(), 2);
    QVERIFY(!m_swfPreview[0]->isVisible());
}

int main(int argc, char** argv)
{
    zv::test::prepareEngineEnvironment();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TstPreviewPlayback t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_previewplayback.moc"
