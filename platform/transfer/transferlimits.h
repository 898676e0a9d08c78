#pragma once
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <deque>

// What the transfers share of their limits: the low-speed rule and the
// one-line texts of a transfer stopped by a limit.
namespace zv::transfer {

// The limits a transfer keeps for each fetch, and their setters: the same for
// every transfer, so that callers set them alike.
class Limits {
public:
    static constexpr int maxRedirects = 10;
    static constexpr std::chrono::milliseconds defaultStallTimeout{60000};
    static constexpr qint64 defaultLowSpeedBytes = 1024;
    static constexpr std::chrono::milliseconds defaultLowSpeedWindow{60000};

    void setStallTimeout(std::chrono::milliseconds timeout) { m_stallTimeout = timeout; }
    std::chrono::milliseconds stallTimeout() const { return m_stallTimeout; }
    void setLowSpeedLimit(qint64 bytes, std::chrono::milliseconds window)
    {
        m_lowSpeedBytes = bytes;
        m_lowSpeedWindow = window;
    }
    qint64 lowSpeedBytes() const { return m_lowSpeedBytes; }
    std::chrono::milliseconds lowSpeedWindow() const { return m_lowSpeedWindow; }
    // Zero: no deadline.
    void setDeadline(std::chrono::milliseconds deadline) { m_deadline = deadline; }
    // Negative: no limit.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    qint64 maxBodyBytes() const { return m_maxBodyBytes; }

protected:
    std::chrono::milliseconds m_stallTimeout = defaultStallTimeout;
    qint64 m_lowSpeedBytes = defaultLowSpeedBytes;
    std::chrono::milliseconds m_lowSpeedWindow = defaultLowSpeedWindow;
    std::chrono::milliseconds m_deadline{0};
    qint64 m_maxBodyBytes = -1;
};

// Bytes counted against the time they arrived. Fewer than minBytes over the
// last window: the transfer is too slow to go on. A server that sends a byte
// now and then keeps any inactivity timer from firing, but not this.
class LowSpeedWatch {
public:
    LowSpeedWatch(qint64 minBytes, qint64 windowMs);
    // now: milliseconds since the transfer started; total: bytes so far.
    // Called as often as the caller likes: samples closer together than a
    // sixteenth of the window are not kept, so the list stays short.
    bool tooSlow(qint64 now, qint64 total);

private:
    struct Sample {
        qint64 at;
        qint64 bytes;
    };
    qint64 m_minBytes;
    qint64 m_windowMs;
    std::deque<Sample> m_samples;
};

QString seconds(std::chrono::milliseconds ms);

QString stalledText(std::chrono::milliseconds stallTimeout);
QString tooSlowText(qint64 minBytes, std::chrono::milliseconds window);
QString deadlineText(std::chrono::milliseconds deadline);
QString tooLargeText(qint64 maxBytes);

} // namespace zv::transfer
