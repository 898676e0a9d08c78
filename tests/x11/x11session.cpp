/*
 * Runs a private Xvfb server, with openbox on top when asked. Helper programs (xdotool, xprop,
 * xwininfo, xwd) run with DISPLAY pointing at it and Qt forced onto xcb, and their text output is
 * parsed into window ids, rectangles and pointer positions. Screenshots come from direct xcb
 * GetImage requests on the root window, or from xwd dumps decoded by imageFromXwd. Both paths
 * decode pixels through each colour mask's shift and width into RGB32. countNear and countDark
 * count matching pixels inside a clipped rectangle, and waitFor is the polling loop that every
 * waiting check is built on. start() must succeed before the other calls, because m_display feeds
 * every environment and every connection.
 */
#include "x11session.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QtEndian>
#include <cstdlib>
#include <xcb/xcb.h>

namespace zv::x11 {

namespace {

quint32 be32(const char* p)
{
    return qFromBigEndian<quint32>(p);
}

// The shift that brings a channel mask's lowest bit to bit 0, and the
// channel's width in bits.
void maskShape(quint32 mask, int* shift, int* bits)
{
    *shift = 0;
    *bits = 0;
    // A zero mask leaves shift and bits at 0, and channel() then gives 0 for that colour.
    if (mask == 0)
        return;
    // Example: 0xff00 shifts 8 times to reach bit 0, then counts 8 one-bits, so shift is 8 and
    // bits is 8.
    while (!(mask & 1u)) {
        mask >>= 1;
        ++*shift;
    }
    while (mask & 1u) {
        mask >>= 1;
        ++*bits;
    }
}

int channel(quint32 pixel, int shift, int bits)
{
    if (bits == 0)
        return 0;
    // Scales the field to 0..255. A 5-bit value of 31 gives 255, and 16 gives 16*255/31 = 131. An
    // 8-bit field comes through unchanged.
    const quint32 value = (pixel >> shift) & ((1u << bits) - 1);
    return int(value * 255 / ((1u << bits) - 1));
}

// The root visual's red, green and blue masks.
const xcb_visualtype_t* rootVisual(const xcb_screen_t* root)
{
    // Searches every allowed depth for the visual whose id is the root visual. It returns nullptr
    // when none matches.
    for (auto depths = xcb_screen_allowed_depths_iterator(root); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == root->root_visual)
                return visuals.data;
        }
    }
    return nullptr;
}

int bitsPerPixel(const xcb_setup_t* setup, quint8 depth)
{
    // Looks up the pixmap format for the depth. It returns 0 when no format lists it, which makes
    // rootImage give up.
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

QImage rootImage(xcb_connection_t* connection, const xcb_setup_t* setup, const xcb_screen_t* root)
{
    const xcb_visualtype_t* visual = rootVisual(root);
    const int bpp = bitsPerPixel(setup, root->root_depth);
    // Only 24 and 32 bits per pixel are decoded. Any other format, or a missing visual, gives a
    // null image.
    if (!visual || (bpp != 32 && bpp != 24))
        return {};
    const int width = root->width_in_pixels;
    const int height = root->height_in_pixels;
    // A whole 24-bit screen of 1280x1024 fits one request with BIG-REQUESTS;
    // bands keep it within the plain request size as well.
    const int band = qMax(1, int((xcb_get_maximum_request_length(connection) * 4 - 64) / (width * (bpp / 8))));
    int shift[3], bits[3];
    const quint32 masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
    for (int c = 0; c < 3; ++c)
        maskShape(masks[c], &shift[c], &bits[c]);
    const bool lsbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const int step = bpp / 8;
    QImage image(width, height, QImage::Format_RGB32);
    for (int top = 0; top < height; top += band) {
        const int rows = qMin(band, height - top);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection,
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root->root, 0, qint16(top), quint16(width),
                          quint16(rows), ~0u),
            nullptr);
        if (!reply)
            return {};
        const uchar* data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        // The line stride comes from the reply's length, which includes any scanline padding the
        // server adds.
        const int bytesPerLine = rows > 0 ? length / rows : 0;
        if (bytesPerLine < width * step) {
            free(reply);
            return {};
        }
        for (int y = 0; y < rows; ++y) {
            const uchar* line = data + qint64(y) * bytesPerLine;
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(top + y));
            for (int x = 0; x < width; ++x) {
                const uchar* p = line + x * step;
                quint32 pixel = 0;
                for (int b = 0; b < step; ++b)
                    pixel |= quint32(lsbFirst ? p[b] : p[step - 1 - b]) << (8 * b);
                out[x] = qRgb(channel(pixel, shift[0], bits[0]), channel(pixel, shift[1], bits[1]),
                              channel(pixel, shift[2], bits[2]));
            }
        }
        free(reply);
    }
    return image;
}

} // namespace

// Decodes only ZPixmap dumps (format 2) of version 7 with 24 or 32 bits per pixel. Any dump that
// fails the header checks, or is shorter than its pixel data, gives a null image.
QImage imageFromXwd(const QByteArray& bytes)
{
    constexpr int kHeaderFields = 25;
    if (bytes.size() < kHeaderFields * 4)
        return {};
    const char* d = bytes.constData();
    auto field = [d](int i) { return be32(d + 4 * i); };
    const quint32 headerSize = field(0);
    const quint32 version = field(1);
    const quint32 format = field(2);
    const int width = int(field(4));
    const int height = int(field(5));
    const quint32 byteOrder = field(7); // 0: least significant byte first
    const quint32 bitsPerPixel = field(11);
    const quint32 bytesPerLine = field(12);
    const quint32 masks[3] = {field(14), field(15), field(16)};
    // Each colormap entry takes 12 bytes after the header, and the header size already includes
    // the window name. In the test dump of 7x3 at 32 bpp, the header is 105 bytes, there are no
    // colour entries, and the pixel data is 3 lines of 28 bytes, so 189 bytes in all are needed.
    const quint32 colours = field(19);
    if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width <= 0 || height <= 0)
        return {};
    const qint64 dataStart = qint64(headerSize) + qint64(colours) * 12;
    // The end is computed in 64 bits, so a large height or line length from the header cannot wrap
    // the check.
    if (dataStart + qint64(bytesPerLine) * height > bytes.size())
        return {};
    int shift[3], bits[3];
    for (int c = 0; c < 3; ++c)
        maskShape(masks[c], &shift[c], &bits[c]);
    const int step = int(bitsPerPixel / 8);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const uchar*>(d + dataStart + qint64(y) * bytesPerLine);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const uchar* p = line + x * step;
            quint32 pixel = 0;
            for (int b = 0; b < step; ++b)
                pixel |= quint32(byteOrder == 0 ? p[b] : p[step - 1 - b]) << (8 * b);
            out[x] = qRgb(channel(pixel, shift[0], bits[0]), channel(pixel, shift[1], bits[1]),
                          channel(pixel, shift[2], bits[2]));
        }
    }
    return image;
}

// Each channel must be within tolerance of the matching byte of 0xRRGGBB. A tolerance of 0 means
// an exact match.
bool near(QRgb pixel, quint32 rgb, int tolerance)
{
    return qAbs(qRed(pixel) - int((rgb >> 16) & 0xff)) <= tolerance
           && qAbs(qGreen(pixel) - int((rgb >> 8) & 0xff)) <= tolerance
           && qAbs(qBlue(pixel) - int(rgb & 0xff)) <= tolerance;
}

int countNear(const QImage& image, const QRect& rect, quint32 rgb, int tolerance)
{
    // The rectangle is clipped to the image. Parts off the screen count nothing, and a null image
    // gives 0.
    const QRect r = rect & image.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (near(image.pixel(x, y), rgb, tolerance))
                ++n;
        }
    }
    return n;
}

int countDark(const QImage& image, const QRect& rect, int below)
{
    const QRect r = rect & image.rect();
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            // Uses Qt's weighted grey, so white (255) is never dark, while pure blue (29) is dark
            // for below = 110.
            if (qGray(image.pixel(x, y)) < below)
                ++n;
        }
    }
    return n;
}

Session::Session() = default;

// Stopping in the destructor means a test that returns early still ends openbox and Xvfb.
Session::~Session()
{
    stop();
}

// The caller must pass a valid error pointer, since it is written on every failure. When a later
// check fails after the server was kept, the server runs on until stop() or the destructor.
bool Session::start(bool withWindowManager, QString* error)
{
    // Xvfb claims a free display number itself (its lock file is made
    // atomically) and writes it to its standard output: two tests starting
    // servers at the same moment cannot pick the same number.
    auto server = std::make_unique<QProcess>();
    server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                           QStringLiteral("+extension"), QStringLiteral("GLX"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-dpi"),
                                           QStringLiteral("96"),
                                           // no reset when the last client leaves: the pointer
                                           // stays where the last xdotool put it
                                           QStringLiteral("-noreset")});
    if (!server->waitForStarted(5000)) {
        *error = QStringLiteral("Xvfb does not start: ") + server->errorString();
        return false;
    }
    // Waits up to 15 s for the number line or for the server to exit, so a server that dies early
    // ends the wait at once.
    const bool announced = waitFor([&] { return server->canReadLine() || server->state() == QProcess::NotRunning; },
                                   15000);
    const QString number = announced ? QString::fromLatin1(server->readLine()).trimmed() : QString();
    bool isNumber = false;
    number.toInt(&isNumber);
    if (!isNumber || server->state() != QProcess::Running) {
        *error = QStringLiteral("Xvfb did not announce a display");
        return false;
    }
    server->setStandardOutputFile(QProcess::nullDevice());
    // m_display has to be set before the xdotool probe, because environment() passes it to every
    // helper as DISPLAY.
    m_display = QLatin1Char(':') + number;
    m_server = std::move(server);
    // The server answers once xdotool can ask it something.
    if (!waitFor([this] { return xdotool({QStringLiteral("getmouselocation")}).has_value(); }, 15000)) {
        *error = QStringLiteral("Xvfb on %1 does not answer").arg(m_display);
        return false;
    }
    if (withWindowManager) {
        m_wm = std::make_unique<QProcess>();
        m_wm->setProcessEnvironment(environment());
        m_wm->setProcessChannelMode(QProcess::MergedChannels);
        m_wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_wm->waitForStarted(5000)) {
            *error = QStringLiteral("openbox does not start: ") + m_wm->errorString();
            return false;
        }
        // A window manager announces itself on the root window.
        const bool managing = waitFor(
            [this] {
                bool ok = false;
                const QString out = run(QStringLiteral("xprop"),
                                        {QStringLiteral("-display"), m_display, QStringLiteral("-root"),
                                         QStringLiteral("_NET_SUPPORTING_WM_CHECK")},
                                        &ok);
                // xprop succeeds and prints a window id once openbox has set
                // _NET_SUPPORTING_WM_CHECK on the root window.
                return ok && out.contains(QStringLiteral("window id"));
            },
            15000);
        if (!managing) {
            *error = QStringLiteral("openbox did not take the display; it said: ")
                     + QString::fromUtf8(m_wm->readAll());
            return false;
        }
    }
    return true;
}

void Session::stop()
{
    // openbox is stopped before the server it is connected to. Each process gets 5 s after
    // terminate() and 5 s more after kill().
    for (auto* process : {m_wm.get(), m_server.get()}) {
        if (!process || process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    m_wm.reset();
    m_server.reset();
    // After stop() the display is empty, so later helpers get an empty DISPLAY.
    m_display.clear();
}

QProcessEnvironment Session::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With no Wayland socket advertised and the xcb platform forced, Qt programs started here
    // connect to the Xvfb display.
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

// Returns at once without waiting for the start. Callers check waitForStarted and errorString
// themselves. All output goes to logFile.
std::unique_ptr<QProcess> Session::launch(const QString& program, const QStringList& arguments,
                                          const QString& logFile) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(logFile);
    process->start(program, arguments);
    return process;
}

// Blocking. A helper that does not start within 5 s or does not finish within timeoutMs is killed.
// ok is true only for a normal exit with code 0, but standard output is returned either way.
QString Session::run(const QString& program, const QStringList& arguments, bool* ok, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    bool done = process.waitForStarted(5000) && process.waitForFinished(timeoutMs);
    if (!done) {
        process.kill();
        process.waitForFinished(2000);
    }
    done = done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<QString> Session::xdotool(const QStringList& arguments) const
{
    bool ok = false;
    const QString out = run(QStringLiteral("xdotool"), arguments, &ok);
    if (!ok)
        return std::nullopt;
    return out.trimmed();
}

namespace {
// Reads one decimal window id per line and skips any line that does not parse. No output gives an
// empty list.
QList<quint64> idsIn(const std::optional<QString>& out)
{
    QList<quint64> ids;
    if (!out)
        return ids;
    for (const QString& line : out->split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const quint64 id = line.trimmed().toULongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}
} // namespace

QList<quint64> Session::windowsNamed(const QString& regex) const
{
    // --onlyvisible leaves out unmapped windows, so a window that was closed or hidden is no
    // longer found.
    return idsIn(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), regex}));
}

QList<quint64> Session::windowsOf(qint64 pid) const
{
    return idsIn(xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                          QString::number(pid)}));
}

std::optional<QRect> Session::geometry(quint64 window) const
{
    bool ok = false;
    const QString out = run(QStringLiteral("xwininfo"),
                            {QStringLiteral("-display"), m_display, QStringLiteral("-id"), QString::number(window)},
                            &ok);
    if (!ok)
        return std::nullopt;
    // Picks the first number after the label, negative values included. Any label that is missing
    // makes the whole result nullopt.
    auto value = [&out](const char* label) -> std::optional<int> {
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(":\\s*(-?\\d+)"));
        const QRegularExpressionMatch m = re.match(out);
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toInt();
    };
    const auto x = value("Absolute upper-left X");
    const auto y = value("Absolute upper-left Y");
    const auto w = value("Width");
    const auto h = value("Height");
    if (!x || !y || !w || !h)
        return std::nullopt;
    return QRect(*x, *y, *w, *h);
}

QImage Session::screen() const
{
    // One GetImage of the root window, as the server composes it. xwd -root
    // is no good here: when windows have colormaps of their own (Qt gives
    // every window one), it reads the screen window by window and returns
    // black for a window that overlaps another of the same program.
    const QByteArray name = m_display.toLocal8Bit();
    // A new connection for each grab. xcb_connect returns a connection object even on failure, so
    // the error is tested and the connection is always disconnected.
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    QImage image;
    if (!xcb_connection_has_error(connection)) {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        // Only the first screen is read, which is the single 1280x1024 screen that start() asks
        // Xvfb for.
        const xcb_screen_t* root = xcb_setup_roots_iterator(setup).data;
        image = rootImage(connection, setup, root);
    }
    xcb_disconnect(connection);
    return image;
}

QImage Session::windowImage(quint64 window) const
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.start(QStringLiteral("xwd"), {QStringLiteral("-display"), m_display, QStringLiteral("-id"),
                                          QString::number(window), QStringLiteral("-silent")});
    // A dump that does not finish within 15 s, or does not decode, gives a null image.
    if (!process.waitForFinished(15000))
        return {};
    return imageFromXwd(process.readAllStandardOutput());
}

void Session::moveTo(const QPoint& at) const
{
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
}

void Session::click(const QPoint& at, int button, int repeat) const
{
    // Moves the pointer and then clicks. Button 1 is the left button and 3 the right one, and
    // repeated clicks are 80 ms apart.
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("--repeat"), QString::number(repeat), QStringLiteral("--delay"), QStringLiteral("80"),
             QString::number(button)});
}

void Session::key(const QString& keys) const
{
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
}

void Session::focus(quint64 window) const
{
    // With a window manager, windowactivate asks it to raise and focus the window. Without one,
    // windowfocus sets the input focus directly. --sync makes xdotool wait until the change has
    // happened.
    if (m_wm)
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
    else
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0,
// and one that is already true returns without a pause.
bool Session::waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        // Between polls, pending events are handled for up to pollMs, so QProcess objects can
        // notice output and exit. Then the loop sleeps pollMs.
        QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
        QThread::msleep(pollMs);
    }
}

} // namespace zv::x11
