/*
 * Provides image checks and memory readings for player tests, plus the environment a headless
 * engine run needs. The pixel helpers convert to RGB32 first, so every format is read as one
 * 32-bit value per pixel. The memory readers parse /proc and read 0 for any file that cannot be
 * opened.
 */
#include "support/playertestsupport.h"
#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <cstdlib>
#include <unistd.h>

namespace zv::test {

int pixelsNear(const QImage& source, QColor colour, int tolerance)
{
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // A pixel counts when each channel is within tolerance. With 40, (230,20,10) is near
            // (255,0,0) but (200,0,0) is not, since 55 > 40.
            if (std::abs(qRed(line[x]) - colour.red()) <= tolerance
                && std::abs(qGreen(line[x]) - colour.green()) <= tolerance
                && std::abs(qBlue(line[x]) - colour.blue()) <= tolerance)
                ++n;
        }
    }
    return n;
}

bool isUniform(const QImage& source)
{
    // A null image has no pixel that could differ, so it counts as uniform.
    if (source.isNull())
        return true;
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    const QRgb first = img.pixel(0, 0);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

namespace {

qint64 rssOf(const QString& statusFile)
{
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

} // namespace

qint64 selfRssKb()
{
    return rssOf(QStringLiteral("/proc/self/status"));
}

qint64 treeRssKb()
{
    // Parent of every process, from /proc/PID/stat (field 4, after the name).
    QMap<qint64, qint64> parent;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool ok = false;
        const qint64 id = pid.toLongLong(&ok);
        if (!ok)
            continue;
        QFile f(QStringLiteral("/proc/%1/stat").arg(id));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray stat = f.readAll();
        // The process name sits in parentheses and may hold spaces or ')', so fields are split
        // after the last ')'. After ") ", field 0 is the state and field 1 is the parent id.
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        parent.insert(id, fields.value(1).toLongLong());
    }
    // Grows the set from this process outward, passing over the map until a pass adds nothing, so
    // grandchildren are found whatever order the ids come in.
    QSet<qint64> tree{qint64(getpid())};
    bool grew = true;
    while (grew) {
        grew = false;
        for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
            if (!tree.contains(it.key()) && tree.contains(it.value())) {
                tree.insert(it.key());
                grew = true;
            }
        }
    }
    qint64 total = 0;
    for (qint64 id : tree)
        total += rssOf(QStringLiteral("/proc/%1/status").arg(id));
    return total;
}

void prepareEngineEnvironment()
{
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Flags and a platform the caller already set are kept.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace zv::test
