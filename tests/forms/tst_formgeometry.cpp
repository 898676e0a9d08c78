// The three forms on a real X display: every control where its twips put it
// (15 twips to the pixel), every caption whole at the display's own font
// metrics (the WenQuanYi font the install brings), and no caption covered by
// another control.
#include "library/core/mflashdefdll.h"
#include "platform/desktop/dbusdesktop.h"
#include "fakes/fixedclock.h"
#include "fakes/scriptedfolderchooser.h"
#include "fakes/scriptedmessageboxes.h"
#include "library/forms/frmflashaddpackdll.h"
#include "library/forms/frmflashrenamedll.h"
#include "library/forms/frmzorvanedll.h"
#include "platform/registry/registryhive.h"
#include "platform/settings/registrysettings.h"
#include "platform/transfer/qttransfer.h"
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
    // Sums how far red exceeds the larger of green and blue at each pixel, clamped at zero, so
    // white, grey and black add nothing and only red ink counts. Example: pixel (200,80,60) adds
    // 200 minus 80, which is 120; pixel (128,128,128) adds 0.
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
    // The original palette is restored after the grab, so later rows and tests see the control in
    // its own colours.
    const QPalette original = w->palette();
    QPalette red = original;
    // Picks the role that carries the caption colour: line edits draw with Text, push buttons with
    // ButtonText, and every other control (labels, radio and check buttons) falls through to
    // WindowText.
    const QPalette::ColorRole role = qobject_cast<QLineEdit*>(w)     ? QPalette::Text
                                     : qobject_cast<QPushButton*>(w) ? QPalette::ButtonText
                                                                     : QPalette::WindowText;
    // All three colour groups are set, so the red shows whatever the window's activation or the
    // control's enabled state.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        red.setColor(group, role, QColor(255, 0, 0));
    w->setPalette(red);
    // grab renders the control and its children at the control's own size, so any part of the
    // caption outside its rectangle is missing from the picture.
    const QImage picture = w->grab().toImage();
    w->setPalette(original);
    return picture;
}

// Returns the text that the caption tests compare. It covers labels, every QAbstractButton and
// line edits; any other widget gives an empty string, which captionsAreWhole rejects.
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

// Builds the three forms once in initTestCase and keeps them shown for all the data-driven tests.
// Member order matters: the state, settings and ports that the forms take by reference are
// constructed before the forms and destroyed after them.
class TstFormGeometry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void clientAreas_data();
    void clientAreas();
    void controls_data();
    void controls();
    void captionsAreWhole_data();
    void captionsAreWhole();
    void captionsAreNotCovered_data();
    void captionsAreNotCovered();

private:
    QWidget* form(const QString& name);
    QWidget* control(const QString& formName, const QString& name);
    void captionRows();

    QTemporaryDir m_dir;
    // m_dir is declared before m_state because m_state is built from its path; swapping the two
    // would read the path of an unconstructed directory.
    LibraryState m_state{m_dir.path()};
    std::unique_ptr<RegistryHive> m_hive;
    std::unique_ptr<RegistrySettings> m_settings;
    test::ScriptedMessageBoxes m_boxes;
    test::ScriptedFolderChooser m_folders;
    test::FixedClock m_clock;
    DbusDesktop m_desktop;
    QtTransfer m_transfer;
    // The forms are declared last, so they are destroyed first, while everything they were given
    // still exists.
    std::unique_ptr<frmZorvaneDLL> m_main;
    std::unique_ptr<frmflashaddPackDll> m_addPack;
    std::unique_ptr<frmflashRenameDll> m_rename;
};

void TstFormGeometry::initTestCase()
{
    // Stops at once unless the application runs on the xcb platform that main selects, because
    // every size, grab and font metric here depends on the real X display.
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString families = QFontDatabase::families().join(QLatin1Char(','));
    // Looks for the required font family by either its Latin or its Chinese name among the
    // installed families.
    QVERIFY(families.contains(QStringLiteral("WenQuanYi")) || families.contains(QStringLiteral("文泉驿")));
    // The registry hive file lives in the fresh temporary directory, so each run starts with its
    // own settings file.
    m_hive = std::make_unique<RegistryHive>(m_dir.filePath(QStringLiteral("hive.reg")));
    m_settings = std::make_unique<RegistrySettings>(*m_hive);
    m_main = std::make_unique<frmZorvaneDLL>(
        m_state, WindowPorts{*m_settings, m_boxes, m_clock, m_folders, m_desktop, m_transfer});
    m_addPack = std::make_unique<frmflashaddPackDll>(m_state, m_boxes, m_folders, *m_settings);
    m_rename = std::make_unique<frmflashRenameDll>(m_state);
    // Each form is shown and waited on until exposed, so geometry, childAt and grab see mapped,
    // laid-out windows.
    for (QWidget* w : {static_cast<QWidget*>(m_main.get()), static_cast<QWidget*>(m_addPack.get()),
                       static_cast<QWidget*>(m_rename.get())}) {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
    }
}

QWidget* TstFormGeometry::form(const QString& name)
{
    // Any name other than the first two falls through to the rename form, so even an unknown form
    // name yields a window rather than null.
    if (name == QLatin1String("frmZorvaneDLL"))
        return m_main.get();
    if (name == QLatin1String("frmflashaddPackDll"))
        return m_addPack.get();
    return m_rename.get();
}

QWidget* TstFormGeometry::control(const QString& formName, const QString& name)
{
    // findChild searches recursively by object name, so controls nested inside frames and pictures
    // are found; it returns null when nothing matches, and the callers check for that.
    return form(formName)->findChild<QWidget*>(name);
}

void TstFormGeometry::clientAreas_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QSize>("twipsSize");
    // Client sizes are in twips, and clientAreas converts each one; for example, 8160 by 5370
    // twips at 15 twips to the pixel is 544 by 358 pixels.
    QTest::newRow("frmZorvaneDLL") << QStringLiteral("frmZorvaneDLL") << QSize(8160, 5370);
    QTest::newRow("frmflashaddPackDll") << QStringLiteral("frmflashaddPackDll") << QSize(6090, 2025);
    QTest::newRow("frmflashRenameDll") << QStringLiteral("frmflashRenameDll") << QSize(4740, 1605);
}

void TstFormGeometry::clientAreas()
{
    QFETCH(QString, form);
    QFETCH(QSize, twipsSize);
    QCOMPARE(this->form(form)->size(), QSize(twips(twipsSize.width()), twips(twipsSize.height())));
}

void TstFormGeometry::controls_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("inTwips"); // left, top, width, height in the container

    const QString main = QStringLiteral("frmZorvaneDLL");
    // Coordinates are relative to each control's container and not the form, so nested controls
    // carry small offsets such as (30,120), and a top may be negative, as Frame1's is at -90.
    const struct { const char* name; int l, t, w, h; } mainControls[] = {
        {"Frame1", 0, -90, 8115, 825},       {"Picture2", 30, 90, 8085, 720},
        {"Label3", 120, 30, 1785, 405},      {"Label4", 540, 390, 1365, 210},
        {"Label1", 2670, 300, 720, 180},     {"optDlTool_0", 3570, 300, 1395, 180},
        {"optDlTool_1", 5085, 300, 1395, 180}, {"optDlTool_2", 6600, 300, 1035, 180},
        {"lsvFlashUrl", 0, 750, 8145, 2100}, {"Frame4", 0, 2850, 8175, 30},
        {"chkPreview", 150, 2910, 1125, 225}, {"Frame3", 30, 3060, 3015, 1965},
        {"Picture3", 30, 120, 2955, 1815},   {"Frame5", 3150, 3060, 2535, 1965},
        {"Text1", 3270, 2940, 570, 210},     {"lstPack", 30, 120, 2460, 1830},
        {"cmdDownLoad", 6600, 3390, 950, 315}, {"cmdSys", 6600, 3915, 950, 315},
        {"cmdExit", 6600, 4440, 950, 315},   {"cmdDown", 3000, 2730, 405, 350},
        {"sbFlashSTBar", 0, 5070, 8160, 300}, {"pbFlashPB", 120, 5145, 2835, 150},
    };
    // Rows are named by form and control, such as "frmZorvaneDLL cmdExit", which keeps apart the
    // cmdExit rows of different forms.
    for (const auto& c : mainControls)
        QTest::addRow("%s %s", qPrintable(main), c.name) << main << QString::fromLatin1(c.name) << QRect(c.l, c.t, c.w, c.h);

    const QString addPack = QStringLiteral("frmflashaddPackDll");
    const struct { const char* name; int l, t, w, h; } addPackControls[] = {
        {"Label1", 420, 420, 540, 180},       {"txtPackName", 1410, 330, 3225, 315},
        {"Label2", 390, 930, 900, 180},       {"txtPackPath", 1410, 840, 3225, 315},
        {"cmdPath", 4800, 840, 950, 315},     {"cmdSave", 2400, 1410, 950, 315},
        {"cmdExit", 3685, 1410, 950, 315},
    };
    for (const auto& c : addPackControls)
        QTest::addRow("%s %s", qPrintable(addPack), c.name) << addPack << QString::fromLatin1(c.name) << QRect(c.l, c.t, c.w, c.h);

    const QString rename = QStringLiteral("frmflashRenameDll");
    const struct { const char* name; int l, t, w, h; } renameControls[] = {
        {"Label1", 420, 420, 720, 180},       {"txtFlashName", 1230, 330, 2835, 315},
        {"cmdOk", 1560, 960, 950, 315},       {"cmdExit", 2850, 960, 950, 315},
    };
    for (const auto& c : renameControls)
        QTest::addRow("%s %s", qPrintable(rename), c.name) << rename << QString::fromLatin1(c.name) << QRect(c.l, c.t, c.w, c.h);
}

void TstFormGeometry::controls()
{
    QFETCH(QString, form);
    QFETCH(QString, control);
    QFETCH(QRect, inTwips);
    QWidget* w = this->control(form, control);
    QVERIFY2(w, qPrintable(control));
    // geometry() is in parent coordinates, which matches the container-relative twips. For
    // example, addPack's Label1 at (420,420,540,180) twips must sit at (28,28,36,12) pixels.
    QCOMPARE(w->geometry(), twipsRect(inTwips.x(), inTwips.y(), inTwips.width(), inTwips.height()));
}

// Holds the controls that have a caption to check; both caption tests call it, so they cover the
// same rows.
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

    // The caption's ink as the control draws it, clipped to the control's bounds.
    const qint64 drawn = redInk(withRedCaption(w));

    const QFontMetrics metrics(w->font());
    // The reference canvas is 40 pixels wider than the text's advance and over twice its line
    // height, so centred text is never clipped there.
    QImage room(metrics.horizontalAdvance(text) + 40, metrics.height() * 2 + 40, QImage::Format_RGB32);
    room.fill(Qt::white);
    {
        QPainter painter(&room);
        painter.setFont(w->font());
        painter.setPen(QColor(255, 0, 0));
        painter.drawText(room.rect(), Qt::AlignCenter, text);
    }
    const qint64 whole = redInk(room);
    // If the reference drew no red at all, the ratio below would prove nothing, so that case fails
    // here.
    QVERIFY(whole > 0);
    // Allows up to 3 percent less ink for rendering differences between the control and a plain
    // QPainter; with 10000 units in the reference, at least 9700 must show in the control.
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
            // A pixel counts as ink only when red leads green and blue by at least 64, so faint
            // antialiased fringes that may lie on a neighbour's border are skipped.
            if (qRed(p) - qMax(qGreen(p), qBlue(p)) < 64)
                continue; // not the caption's ink
            ++inked;
            // The pixel is mapped into window coordinates, and childAt returns the visible widget
            // found at that spot, so a sibling stacked above the control is what comes back.
            QWidget* hit = window->childAt(w->mapTo(window, QPoint(x, y)));
            // A hit on one of the control's own children still counts as the control; a null hit
            // fails, because isAncestorOf is false for null.
            QVERIFY2(hit == w || w->isAncestorOf(hit),
                     qPrintable(QStringLiteral("(%1,%2) of %3's caption is covered by %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(control, hit ? hit->objectName() : QStringLiteral("nothing"))));
        }
    }
    // Makes sure some ink was checked; a caption with no strong red would otherwise pass with
    // nothing tested.
    QVERIFY(inked > 0);
}

// The forms are measured on an X display of the test's own, with Qt's xcb
// platform, whatever platform the other tests run on.
int main(int argc, char** argv)
{
    // The display session is declared before the application, so the X server outlives
    // QApplication and is torn down only after it.
    zv::x11::Session display;
    {
        // A core application exists only around the start call and is destroyed before
        // QApplication is built, since Qt allows one application object at a time.
        QCoreApplication starter(argc, argv);
        QString error;
        if (!display.start(false, &error)) {
            std::fprintf(stderr, "no X display: %s\n", qPrintable(error));
            return 1;
        }
    }
    // Both variables are set before QApplication is constructed, which is when Qt reads them to
    // choose the platform plugin and the display.
    qputenv("DISPLAY", display.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TstFormGeometry test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formgeometry.moc"
