/*
 * Implements the low-speed rule and the limit texts the transfers share. LowSpeedWatch keeps a
 * deque of timed byte totals and judges the current total against the newest sample at least one
 * window old.
 */
#include "platform/transfer/transferlimits.h"
#include "zorvane/common/text.h"

#include <algorithm>

namespace zv::transfer {

LowSpeedWatch::LowSpeedWatch(qint64 minBytes, qint64 windowMs) : m_minBytes(minBytes), m_windowMs(windowMs)
{
    // The starting sample lets a transfer that has received nothing be judged from time zero.
    m_samples.push_back({0, 0});
}

bool LowSpeedWatch::tooSlow(qint64 now, qint64 total)
{
    // With a 60000 ms window, a sample is kept at most every 3750 ms. The 5 ms floor serves tiny
    // windows.
    if (now - m_samples.back().at >= std::max<qint64>(5, m_windowMs / 16))
        m_samples.push_back({now, total});
    // Zero or negative minBytes turns the rule off, and nothing is judged before one whole window
    // has passed.
    if (m_minBytes <= 0 || now < m_windowMs)
        return false;
    // The newest sample that is at least a window old.
    while (m_samples.size() >= 2 && m_samples[1].at <= now - m_windowMs)
        m_samples.pop_front();
    // With minBytes 1024 and a 60000 ms window, a total of 900 at 61000 ms, measured against the
    // 0-byte start sample, is too slow.
    return total - m_samples.front().bytes < m_minBytes;
}

QString seconds(std::chrono::milliseconds ms)
{
    // For example, 1500 ms becomes "1.5".
    return QString::number(double(ms.count()) / 1000.0);
}

QString stalledText(std::chrono::milliseconds stallTimeout)
{
    return QStringLiteral("no answer: no data for %1 s").arg(seconds(stallTimeout));
}

QString tooSlowText(qint64 minBytes, std::chrono::milliseconds window)
{
    return QStringLiteral("too slow: fewer than %1 bytes in %2 s").arg(minBytes).arg(seconds(window));
}

QString deadlineText(std::chrono::milliseconds deadline)
{
    return QStringLiteral("no whole answer within %1 s").arg(seconds(deadline));
}

QString tooLargeText(qint64 maxBytes)
{
    return QStringLiteral("larger than %1 MiB").arg(mebibytes(maxBytes));
}

} // namespace zv::transfer
