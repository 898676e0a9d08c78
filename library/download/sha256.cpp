/*
 * Computes SHA-256 step by step through libcrypto's EVP interface: the constructor allocates and
 * initialises the context, add() feeds it, and hexResult() finishes it and starts it over.
 * sha256OfDescriptor reads exactly the requested byte count from the descriptor's current position
 * into one Sha256, in 256 KiB pieces.
 */
#include "library/download/sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <new>
#include <fcntl.h>
#include <unistd.h>

namespace zv {

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    // Only an allocation failure makes these fail; std::bad_alloc says so.
    if (!m_context->md || EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::add(const char* data, qint64 size)
{
    // Empty or negative sizes are skipped, so the size_t cast never sees a negative value.
    if (size > 0)
        EVP_DigestUpdate(m_context->md, data, size_t(size));
}

QByteArray Sha256::hexResult()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->md, digest, &length);
    // Reinitialised so later add calls start a new digest.
    EVP_DigestInit_ex(m_context->md, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

std::optional<QByteArray> sha256OfDescriptor(int fd, qint64 bytes)
{
    Sha256 hash;
    // Pieces that stay in the processor's cache between the read and the hash.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    for (qint64 left = bytes; left > 0;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(qMin<qint64>(left, buffer.size())));
        // An interrupted read is retried; end of file before all bytes arrive (got 0) gives
        // nullopt.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;
        hash.add(buffer.constData(), got);
        left -= got;
    }
    return hash.hexResult();
}

} // namespace zv
