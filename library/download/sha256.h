#pragma once
#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace zv {

// SHA-256 taken piece by piece, on libcrypto (which uses the processor's
// SHA instructions where it has them).
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(const char* data, qint64 size);
    // The digest in lower-case hex; the object starts over afterwards.
    QByteArray hexResult();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The SHA-256 of the next bytes of fd in lower-case hex; std::nullopt when
// fewer can be read. Reads no further, however long the file has grown.
std::optional<QByteArray> sha256OfDescriptor(int fd, qint64 bytes);

} // namespace zv
