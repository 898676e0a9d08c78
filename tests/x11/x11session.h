#pragma once
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A real X display for tests and benchmarks of what a person sees: an Xvfb
// server with GLX, optionally the openbox window manager, input only through
// XTEST (xdotool) and the screen read back from the server. The programs under test run
// with Qt's xcb platform on this display.
namespace zv::x11 {

// The picture of an xwd dump (ZPixmap, 24 or 32 bits per pixel); a null
// image when the bytes are not one.
QImage imageFromXwd(const QByteArray& bytes);

// An RGB colour as 0xRRGGBB, and how close a pixel is to it.
bool near(QRgb pixel, quint32 rgb, int tolerance = 24);
// Pixels of image inside rect whose colour is near rgb.
int countNear(const QImage& image, const QRect& rect, quint32 rgb, int tolerance = 24);
// Pixels of image inside rect darker than the given grey level (0-255).
int countDark(const QImage& image, const QRect& rect, int below = 40);

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts Xvfb (1280x1024x24, GLX) on a free display number, and openbox
    // when withWindowManager is set. False, with error set, when either did
    // not come up within its deadline.
    bool start(bool withWindowManager, QString* error);
    void stop();

    QString display() const { return m_display; }
    bool hasWindowManager() const { return m_wm != nullptr; }

    // The environment of a program run on this display: the xcb platform,
    // whatever the test itself runs with.
    QProcessEnvironment environment() const;
    // Starts program on this display, its output going to logFile (a pipe
    // nobody reads would stop the program once full); the caller owns the
    // process.
    std::unique_ptr<QProcess> launch(const QString& program, const QStringList& arguments,
                                     const QString& logFile) const;

    // Runs xdotool with arguments; its standard output, trimmed. nullopt when
    // it failed.
    std::optional<QString> xdotool(const QStringList& arguments) const;

    // Visible windows whose title matches the regular expression, newest
    // last (xdotool's order).
    QList<quint64> windowsNamed(const QString& regex) const;
    // Visible windows of a process.
    QList<quint64> windowsOf(qint64 pid) const;
    // A window's inside on the screen (its client area, without decoration).
    std::optional<QRect> geometry(quint64 window) const;

    // The whole screen as it is now (one GetImage of the root window).
    QImage screen() const;
    // What the server holds of one window (for diagnostics).
    QImage windowImage(quint64 window) const;

    // Input from outside the process.
    void moveTo(const QPoint& at) const;
    void click(const QPoint& at, int button = 1, int repeat = 1) const;
    void key(const QString& keys) const;            // e.g. "Return", "Up", "ctrl+a"
    void focus(quint64 window) const;               // keyboard focus, with or without a manager

    // Waits, handling this thread's events, until condition holds or the
    // deadline passes; true when it held. Polls every pollMs.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs, int pollMs = 50);

private:
    QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr, int timeoutMs = 15000) const;

    QString m_display;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_wm;
};

} // namespace zv::x11
