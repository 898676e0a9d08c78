// The display the real-screen tests run on: Xvfb comes up on a free number,
// the screen reads back as the server has it, and XTEST input moves the
// pointer there.
#include "x11session.h"
#include <QGuiApplication>
#include <QRegularExpression>
#include <QtEndian>
#include <QTest>

using namespace zv::x11;

namespace {

// An xwd dump of a width x height picture, 32 bits per pixel, least
// significant byte first, red in the high byte.
QByteArray xwdOf(const QImage& picture, quint32 bitsPerPixel = 32)
{
    const QByteArray name("test", 5);
    const quint32 headerSize = 100 + name.size();
    const quint32 fields[25] = {headerSize, 7, 2, 24, quint32(picture.width()), quint32(picture.height()), 0, 0, 32, 0,
                                32, bitsPerPixel, quint32(picture.width() * 4), 4, 0xff0000, 0xff00, 0xff, 8, 256, 0,
                                quint32(picture.width()), quint32(picture.height()), 0, 0, 0};
    QByteArray bytes;
    for (quint32 f : fields) {
        char be[4];
        qToBigEndian(f, be);
        bytes.append(be, 4);
    }
    bytes.append(name);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            const char le[4] = {char(qBlue(p)), char(qGreen(p)), char(qRed(p)), 0};
            bytes.append(le, int(bitsPerPixel / 8));
        }
        bytes.append(QByteArray(picture.width() * (4 - int(bitsPerPixel / 8)), '\0')); // the line's padding
    }
    return bytes;
}

} // namespace

class TstX11Session : public QObject {
    Q_OBJECT
private slots:
    void xwdPicturesReadBack()
    {
        QImage picture(7, 3, QImage::Format_RGB32);
        picture.fill(qRgb(0x1E, 0x90, 0xFF));
        picture.setPixel(6, 2, qRgb(0x2E, 0x8B, 0x57));
        const QImage read = imageFromXwd(xwdOf(picture));
        QCOMPARE(read.size(), QSize(7, 3));
        QCOMPARE(read.pixel(0, 0), qRgb(0x1E, 0x90, 0xFF));
        QCOMPARE(read.pixel(6, 2), qRgb(0x2E, 0x8B, 0x57));
        QCOMPARE(countNear(read, read.rect(), 0x1E90FF, 0), 20);
        QCOMPARE(countNear(read, read.rect(), 0x2E8B57, 0), 1);
    }

    void threeBytePixels()
    {
        // What xwd writes of Xvfb's depth-24 screen: three bytes a pixel,
        // lines padded.
        QImage picture(5, 2, QImage::Format_RGB32);
        picture.fill(Qt::white);
        picture.setPixel(3, 1, qRgb(0x1E, 0x90, 0xFF));
        const QImage read = imageFromXwd(xwdOf(picture, 24));
        QCOMPARE(read.size(), QSize(5, 2));
        QCOMPARE(read.pixel(3, 1), qRgb(0x1E, 0x90, 0xFF));
        QCOMPARE(countNear(read, read.rect(), 0xFFFFFF, 0), 9);
    }

    void truncatedDumpsAreNoPicture()
    {
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QByteArray bytes = xwdOf(picture);
        QVERIFY(imageFromXwd(bytes.left(bytes.size() - 1)).isNull());
        QVERIFY(imageFromXwd(bytes.left(50)).isNull());
    }

    void serverScreenAndPointer_data()
    {
        QTest::addColumn<bool>("windowManager");
        QTest::newRow("bare") << false;
        QTest::newRow("openbox") << true;
    }

    void serverScreenAndPointer()
    {
        QFETCH(bool, windowManager);
        Session x;
        QString error;
        QVERIFY2(x.start(windowManager, &error), qPrintable(error));
        QVERIFY(x.display().startsWith(QLatin1Char(':')));
        QCOMPARE(x.hasWindowManager(), windowManager);
        const QImage screen = x.screen();
        QCOMPARE(screen.size(), QSize(1280, 1024));
        // An empty server shows its root window's black, on every pixel.
        QCOMPARE(countNear(screen, screen.rect(), 0x000000, 0), 1280 * 1024);

        x.moveTo(QPoint(321, 123));
        const auto where = x.xdotool({QStringLiteral("getmouselocation")});
        QVERIFY(where.has_value());
        QVERIFY2(where->contains(QStringLiteral("x:321 y:123")), qPrintable(*where));
        const QString display = x.display();
        x.stop();
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/.X11-unix/X") + display.mid(1)));
    }
};

QTEST_GUILESS_MAIN(TstX11Session)
#include "tst_x11session.moc"
