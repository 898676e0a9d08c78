#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace zv {

// Native messaging framing: each message is its length as a 32-bit unsigned
// integer in the machine's byte order, then that many bytes of UTF-8 JSON.
constexpr quint32 kMaxBrowserMessage = 1024 * 1024; // what the host accepts from the browser

struct IncomingMessage {
    std::optional<QByteArray> body;
    QString error; // one line, when there is no body
    bool ok() const { return body.has_value(); }
};

// Reads one message from fd (blocking). Fails on end of input before a whole
// header or body, on a length of 0 and on a length over kMaxBrowserMessage
// (the body is then left unread).
IncomingMessage readMessage(int fd);

// Reads and drops what is left on fd until its end or for at most limitMs.
// After refusing a message unread, the host keeps its input open this way
// while the browser is still writing: a host that exits first breaks the
// browser's write, and the browser reports that instead of the answer.
void drainInput(int fd, int limitMs);

QByteArray frameMessage(const QByteArray& json);

// Writes one framed message to fd, all of it; false on a write error.
bool writeMessage(int fd, const QByteArray& json);

} // namespace zv
