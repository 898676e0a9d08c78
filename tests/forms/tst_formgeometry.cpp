// The three forms on a real X display as a person sees them: every control
// shown whole inside its window, none over another, the controls in their
// rows and columns, every caption whole at the display's own font metrics
// (the WenQuanYi font the install brings), and no caption covered by another
// control.
#include "library/core/mflashdefdll.h"
#include "library/forms/frmflashaddpackdll.h"
#include "library/forms/frmflashrenamedll.h"
#include "library/forms/frmzorvanedll.h"
#include "support/windowfixture.h"
#include "x11session.h"
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <memory>

using namespace zv;

namespace {

// The red in a picture beyond its green and blue: text drawn in pure red,
// summed over its antialiased edges, the same over white and over grey.
qint64 redInk(const QImage& picture)
{
    qint64 ink = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            ink += qMax(0, qRed(p) - qMax(qGreen(p), qBlue(p)));
        }
    }
    return ink;
}

// The control as it draws itself, its caption in pure red.
QImage withRedCaption(QWidget* w)
{
    const QPalette original = w->palette();
    QPalette red = original;
    const QPalette::ColorRole role = qobject_cast<QLineEdit*>(w)     ? QPalette::Text
                                     : qobject_cast<QPushButton*>(w) ? QPalette::ButtonText
                                                                     : QPalette::WindowText;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        red.setColor(group, role, QColor(255, 0, 0));
    w->setPalette(red);
    const QImage picture = w->grab().toImage();
    w->setPalette(original);
    return picture;
}

QString captionOf(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    return {};
}

} // namespace

class TstFormGeometry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controlsShowWhole_data();
    void controlsShowWhole();
    void controlsDoNotOverlap_data();
    void controlsDoNotOverlap();
    void arrangement_data();
    void arrangement();
    void windowEdges();
    void captionsAreWhole_data();
    void captionsAreWhole();
    void captionsAreNotCovered_data();
    void captionsAreNotCovered();

private:
    QWidget* form(const QString& name);
    QWidget* control(const QString& formName, const QString& name);
    void captionRows();

    test::WindowFixture m_fixture;
    std::unique_ptr<frmZorvaneDLL> m_main;
    std::unique_ptr<frmflashaddPackDll> m_addPack;
    std::unique_ptr<frmflashRenameDll> m_rename;
};

void TstFormGeometry::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString families = QFontDatabase::families().join(QLatin1Char(','));
    QVERIFY(families.contains(QStringLiteral("WenQuanYi")) || families.contains(QStringLiteral("文泉驿")));
    QVERIFY(m_fixture.isValid());
    m_main = std::make_unique<frmZorvaneDLL>(m_fixture.state, m_fixture.ports());
    m_addPack = std::make_unique<frmflashaddPackDll>(m_fixture.state, m_fixture.messages, m_fixture.folders,
                                                     *m_fixture.settings);
    m_rename = std::make_unique<frmflashRenameDll>(QString());
    for (QWidget* w : {static_cast<QWidget*>(m_main.get()), static_cast<QWidget*>(m_addPack.get()),
                       static_cast<QWidget*>(m_rename.get())}) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
}

QWidget* TstFormGeometry::form(const QString& name)
{
    if (name == QLatin1String("frmZorvaneDLL"))
        return m_main.get();
    if (name == QLatin1String("frmflashaddPackDll"))
        return m_addPack.get();
    return m_rename.get();
}

QWidget* TstFormGeometry::control(const QString& formName, const QString& name)
{
    return form(formName)->findChild<QWidget*>(name);
}

namespace {

// The controls a person reads or uses, by form; hidden ones (the unused
// download button, the progress bar between downloads) are not among them.
QList<std::pair<QString, QStringList>> shownControls()
{
    return {
        {QStringLiteral("frmZorvaneDLL"),
         {"Label3", "Label4", "Label1", "optDlTool_0", "optDlTool_1", "optDlTool_2", "lsvFlashUrl", "chkPreview",
          "Text1", "lstPack", "cmdDownLoad", "cmdSys", "cmdExit", "sbFlashSTBar"}},
        {QStringLiteral("frmflashaddPackDll"),
         {"Label1", "txtPackName", "Label2", "txtPackPath", "cmdPath", "cmdSave", "cmdExit"}},
        {QStringLiteral("frmflashRenameDll"), {"Label1", "txtFlashName", "cmdOk", "cmdExit"}},
    };
}

// Where w is in its window.
QRect inWindow(const QWidget* w)
{
    return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size());
}

// What of w shows: a label's text as drawn (a label's box may be larger than
// its text and reach under a neighbour), else the whole control.
QRect showing(QWidget* w)
{
    const QRect rect = inWindow(w);
    if (!qobject_cast<QLabel*>(w))
        return rect;
    const QImage caption = withRedCaption(w);
    QRect ink;
    for (int y = 0; y < caption.height(); ++y) {
        for (int x = 0; x < caption.width(); ++x) {
            const QRgb p = caption.pixel(x, y);
            if (qRed(p) - qMax(qGreen(p), qBlue(p)) >= 64)
                ink |= QRect(x, y, 1, 1);
        }
    }
    return ink.translated(rect.topLeft());
}

// Controls that sit on the top edge of a frame, as a frame's caption does:
// the preview's switch on the preview's frame, the favorites' caption on
// theirs.
bool onFrameEdge(const QString& a, const QString& b)
{
    const QStringList pair{a, b};
    return (pair.contains(QStringLiteral("chkPreview")) && pair.contains(QStringLiteral("Frame3")))
        || (pair.contains(QStringLiteral("Text1")) && pair.contains(QStringLiteral("Frame5")));
}

} // namespace

void TstFormGeometry::controlsShowWhole_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    for (const auto& [form, controls] : shownControls()) {
        for (const QString& name : controls)
            QTest::addRow("%s %s", qPrintable(form), qPrintable(name)) << form << name;
    }
}

// Each control is shown, has room, and lies inside its window and inside
// every container it is in: nothing of it is cut off.
void TstFormGeometry::controlsShowWhole()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QWidget* w = this->control(form, control);
    QVERIFY2(w, qPrintable(control));
    QVERIFY(w->isVisible());
    QVERIFY(w->width() > 0 && w->height() > 0);
    const QRect rect = inWindow(w);
    QVERIFY2(this->form(form)->rect().contains(rect),
             qPrintable(QStringLiteral("%1 at %2,%3 %4x%5").arg(control).arg(rect.x()).arg(rect.y()).arg(rect.width())
                            .arg(rect.height())));
    for (QWidget* container = w->parentWidget(); container && !container->isWindow();
         container = container->parentWidget()) {
        QVERIFY2(inWindow(container).contains(rect),
                 qPrintable(QStringLiteral("%1 is cut by %2").arg(control, container->objectName())));
    }
}

void TstFormGeometry::controlsDoNotOverlap_data()
{
    QTest::addColumn<QString>("form");
    for (const auto& [form, controls] : shownControls())
        QTest::newRow(qPrintable(form)) << form;
}

// No two shown controls lie over one another, nor over a frame they are not
// in, but for the captions on frame edges.
void TstFormGeometry::controlsDoNotOverlap()
{
    QFETCH(QString, form);
    QWidget* window = this->form(form);
    QList<QWidget*> shown;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->isVisible() && !w->objectName().isEmpty() && w->parentWidget() && !w->objectName().startsWith(u"qt_"))
            shown << w;
    }
    QVERIFY(shown.size() >= 4);
    for (QWidget* a : shown) {
        for (QWidget* b : shown) {
            if (a >= b || a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (!showing(a).intersects(showing(b)))
                continue;
            if (form == u"frmZorvaneDLL" && onFrameEdge(a->objectName(), b->objectName()))
                continue;
            QFAIL(qPrintable(QStringLiteral("%1 and %2 overlap in %3").arg(a->objectName(), b->objectName(), form)));
        }
    }
}

namespace {
enum class Relation { LeftOnOneRow, AboveInOneColumn, Above, LeftOf };
}

void TstFormGeometry::arrangement_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("relation");
    QTest::addColumn<bool>("sameSize");
    const auto row = [](const char* form, const char* a, const char* b, Relation r, bool sameSize) {
        QTest::addRow("%s: %s, %s", form, a, b) << QString::fromLatin1(form) << QString::fromLatin1(a)
                                                << QString::fromLatin1(b) << int(r) << sameSize;
    };
    // The main window: the download options after their label on one row,
    // the list under the title bar, the preview and the favorites side by
    // side under the list, the commands in one column on the right, the
    // status bar along the bottom.
    row("frmZorvaneDLL", "Label1", "optDlTool_0", Relation::LeftOnOneRow, false);
    row("frmZorvaneDLL", "optDlTool_0", "optDlTool_1", Relation::LeftOnOneRow, false);
    row("frmZorvaneDLL", "optDlTool_1", "optDlTool_2", Relation::LeftOnOneRow, false);
    row("frmZorvaneDLL", "Frame1", "lsvFlashUrl", Relation::Above, false);
    row("frmZorvaneDLL", "lsvFlashUrl", "chkPreview", Relation::Above, false);
    row("frmZorvaneDLL", "chkPreview", "Picture3", Relation::Above, false);
    row("frmZorvaneDLL", "Frame3", "Frame5", Relation::LeftOf, false);
    row("frmZorvaneDLL", "Frame5", "cmdDownLoad", Relation::LeftOf, false);
    row("frmZorvaneDLL", "cmdDownLoad", "cmdSys", Relation::AboveInOneColumn, true);
    row("frmZorvaneDLL", "cmdSys", "cmdExit", Relation::AboveInOneColumn, true);
    row("frmZorvaneDLL", "Frame3", "sbFlashSTBar", Relation::Above, false);
    row("frmZorvaneDLL", "cmdExit", "sbFlashSTBar", Relation::Above, false);
    // The favorite editor: each box after its label, the folder's browse
    // button after its box, the two boxes one under the other, the commands
    // on one row under them.
    row("frmflashaddPackDll", "Label1", "txtPackName", Relation::LeftOnOneRow, false);
    row("frmflashaddPackDll", "Label2", "txtPackPath", Relation::LeftOnOneRow, false);
    row("frmflashaddPackDll", "txtPackPath", "cmdPath", Relation::LeftOnOneRow, false);
    row("frmflashaddPackDll", "txtPackName", "txtPackPath", Relation::AboveInOneColumn, true);
    row("frmflashaddPackDll", "txtPackPath", "cmdSave", Relation::Above, false);
    row("frmflashaddPackDll", "cmdSave", "cmdExit", Relation::LeftOnOneRow, true);
    // The rename dialog: the box after its label, the commands under it.
    row("frmflashRenameDll", "Label1", "txtFlashName", Relation::LeftOnOneRow, false);
    row("frmflashRenameDll", "txtFlashName", "cmdOk", Relation::Above, false);
    row("frmflashRenameDll", "cmdOk", "cmdExit", Relation::LeftOnOneRow, true);
}

// How the controls stand to one another on the screen.
void TstFormGeometry::arrangement()
{
    QFETCH(QString, form);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, relation);
    QFETCH(bool, sameSize);
    QWidget* a = control(form, first);
    QWidget* b = control(form, second);
    QVERIFY(a && b);
    const QRect ra = inWindow(a);
    const QRect rb = inWindow(b);
    const QString where = QStringLiteral("%1 at %2,%3 %4x%5; %6 at %7,%8 %9x%10")
                              .arg(first).arg(ra.x()).arg(ra.y()).arg(ra.width()).arg(ra.height())
                              .arg(second).arg(rb.x()).arg(rb.y()).arg(rb.width()).arg(rb.height());
    // A row: the middles of the two within a few pixels of one height.
    const bool oneRow = qAbs(ra.center().y() - rb.center().y()) <= 4;
    switch (Relation(relation)) {
    case Relation::LeftOnOneRow:
        QVERIFY2(ra.right() < rb.left() && oneRow, qPrintable(where));
        break;
    case Relation::AboveInOneColumn:
        QVERIFY2(ra.bottom() < rb.top() && ra.left() == rb.left(), qPrintable(where));
        break;
    case Relation::Above:
        QVERIFY2(ra.bottom() < rb.top(), qPrintable(where));
        break;
    case Relation::LeftOf:
        QVERIFY2(ra.right() < rb.left(), qPrintable(where));
        break;
    }
    if (sameSize)
        QCOMPARE(ra.size(), rb.size());
}

// The main window's list and status bar take its whole width, and the status
// bar its bottom edge; the forms keep their size.
void TstFormGeometry::windowEdges()
{
    QWidget* main = form(QStringLiteral("frmZorvaneDLL"));
    const QRect list = inWindow(control(QStringLiteral("frmZorvaneDLL"), QStringLiteral("lsvFlashUrl")));
    const QRect bar = inWindow(control(QStringLiteral("frmZorvaneDLL"), QStringLiteral("sbFlashSTBar")));
    QVERIFY(list.width() >= main->width() * 95 / 100);
    QCOMPARE(bar.bottom(), main->rect().bottom());
    QCOMPARE(bar.width(), main->width());
    for (const auto& [name, controls] : shownControls()) {
        QWidget* w = form(name);
        QCOMPARE(w->minimumSize(), w->maximumSize());
    }
}

void TstFormGeometry::captionRows()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    const QString main = QStringLiteral("frmZorvaneDLL");
    for (const char* name : {"Label3", "Label4", "Label1", "optDlTool_0", "optDlTool_1", "optDlTool_2", "chkPreview",
                             "Text1", "cmdDownLoad", "cmdSys", "cmdExit"})
        QTest::addRow("%s %s", qPrintable(main), name) << main << QString::fromLatin1(name);
    const QString addPack = QStringLiteral("frmflashaddPackDll");
    for (const char* name : {"Label1", "Label2", "cmdPath", "cmdSave", "cmdExit"})
        QTest::addRow("%s %s", qPrintable(addPack), name) << addPack << QString::fromLatin1(name);
    const QString rename = QStringLiteral("frmflashRenameDll");
    for (const char* name : {"Label1", "cmdOk", "cmdExit"})
        QTest::addRow("%s %s", qPrintable(rename), name) << rename << QString::fromLatin1(name);
}

void TstFormGeometry::captionsAreWhole_data()
{
    captionRows();
}

// The caption drawn in its control holds as much ink as the same text drawn
// with room to spare: nothing of it is cut off.
void TstFormGeometry::captionsAreWhole()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QWidget* w = this->control(form, control);
    QVERIFY(w);
    const QString text = captionOf(w);
    QVERIFY(!text.isEmpty());

    const qint64 drawn = redInk(withRedCaption(w));

    const QFontMetrics metrics(w->font());
    QImage room(metrics.horizontalAdvance(text) + 40, metrics.height() * 2 + 40, QImage::Format_RGB32);
    room.fill(Qt::white);
    {
        QPainter painter(&room);
        painter.setFont(w->font());
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(room.rect(), Qt::AlignCenter, text);
    }
    const qint64 whole = redInk(room);
    QVERIFY(whole > 0);
    QVERIFY2(drawn * 100 >= whole * 97,
             qPrintable(QStringLiteral("\"%1\" in %2x%3: %4 of %5 ink shown; font %6, line height %7")
                            .arg(text)
                            .arg(w->width())
                            .arg(w->height())
                            .arg(drawn)
                            .arg(whole)
                            .arg(QFontInfo(w->font()).family())
                            .arg(metrics.height())));
}

void TstFormGeometry::captionsAreNotCovered_data()
{
    captionRows();
}

// Every pixel of a caption belongs to its control: no other control lies
// over the caption, so it shows whole and clicks on it reach the control.
void TstFormGeometry::captionsAreNotCovered()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QWidget* window = this->form(form);
    QWidget* w = this->control(form, control);
    QVERIFY(w);
    const QImage caption = withRedCaption(w);
    int inked = 0;
    for (int y = 0; y < caption.height(); ++y) {
        for (int x = 0; x < caption.width(); ++x) {
            const QRgb p = caption.pixel(x, y);
            if (qRed(p) - qMax(qGreen(p), qBlue(p)) < 64)
                continue; // not the caption's ink
            ++inked;
            QWidget* hit = window->childAt(w->mapTo(window, QPoint(x, y)));
            QVERIFY2(hit == w || w->isAncestorOf(hit),
                     qPrintable(QStringLiteral("(%1,%2) of %3's caption is covered by %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(control, hit ? hit->objectName() : QStringLiteral("nothing"))));
        }
    }
    QVERIFY(inked > 0);
}

// The forms are measured on an X display of the test's own, with Qt's xcb
// platform, whatever platform the other tests run on.
int main(int argc, char** argv)
{
    zv::x11::Session display;
    {
        QCoreApplication starter(argc, argv);
        QString error;
        if (!display.start(false, &error)) {
            std::fprintf(stderr, "no X display: %s\n", qPrintable(error));
            return 1;
        }
    }
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TstFormGeometry test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formgeometry.moc"
