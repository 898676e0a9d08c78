#include "platform/transfer/bodydecoder.h"

#include <zlib.h>

namespace zv {

struct BodyDecoder::Inflater {
    z_stream stream{};
    bool started = false;  // inflateInit2 done
    bool ended = false;    // the last stream reached its end
    bool gzip = false;
    ~Inflater()
    {
        if (started)
            inflateEnd(&stream);
    }
};

namespace {
constexpr qint64 outputChunk = 64 * 1024;

// A zlib wrapper starts with a header whose two bytes are a multiple of 31
// and name the deflate method; many servers send the bare deflate stream
// instead.
bool looksLikeZlib(unsigned char cmf, unsigned char flg)
{
    return (cmf & 0x0f) == 8 && ((cmf << 8) | flg) % 31 == 0;
}
} // namespace

BodyDecoder::BodyDecoder(Kind kind) : m_kind(kind)
{
    if (kind != Kind::Identity) {
        m_inflater = std::make_unique<Inflater>();
        m_inflater->gzip = kind == Kind::Gzip;
    }
}

BodyDecoder::BodyDecoder(BodyDecoder&&) noexcept = default;
BodyDecoder& BodyDecoder::operator=(BodyDecoder&&) noexcept = default;
BodyDecoder::~BodyDecoder() = default;

std::optional<BodyDecoder> BodyDecoder::forEncoding(const QByteArray& contentEncoding)
{
    const QByteArray value = contentEncoding.trimmed().toLower();
    if (value.isEmpty() || value == "identity")
        return BodyDecoder(Kind::Identity);
    if (value == "gzip" || value == "x-gzip")
        return BodyDecoder(Kind::Gzip);
    if (value == "deflate")
        return BodyDecoder(Kind::Deflate);
    return std::nullopt;
}

QByteArray BodyDecoder::encoding() const
{
    switch (m_kind) {
    case Kind::Identity:
        return "identity";
    case Kind::Gzip:
        return "gzip";
    case Kind::Deflate:
        break;
    }
    return "deflate";
}

bool BodyDecoder::feed(const char* data, qint64 size, const Output& output)
{
    if (!m_inflater)
        return output(data, size);
    Inflater& z = *m_inflater;
    if (size <= 0)
        return true;
    if (!z.started) {
        int windowBits = 15 + 16; // gzip wrapper
        if (!z.gzip)
            windowBits = size >= 2 && looksLikeZlib(uchar(data[0]), uchar(data[1])) ? 15 : -15;
        if (inflateInit2(&z.stream, windowBits) != Z_OK)
            return false;
        z.started = true;
    }
    QByteArray out(outputChunk, Qt::Uninitialized);
    z.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.stream.avail_in = uInt(size);
    while (z.stream.avail_in > 0) {
        if (z.ended) {
            // gzip allows members one after another; anything else after
            // the end of the stream is not part of the body.
            if (!z.gzip || inflateReset(&z.stream) != Z_OK)
                return false;
            z.ended = false;
        }
        z.stream.next_out = reinterpret_cast<Bytef*>(out.data());
        z.stream.avail_out = uInt(out.size());
        const int status = inflate(&z.stream, Z_NO_FLUSH);
        const qint64 produced = out.size() - qint64(z.stream.avail_out);
        if (produced > 0 && !output(out.constData(), produced))
            return false;
        if (status == Z_STREAM_END) {
            z.ended = true;
            continue;
        }
        if (status != Z_OK)
            return false; // damaged data (or no way forward with input left)
    }
    return true;
}

bool BodyDecoder::complete() const
{
    // A compressed body with no bytes at all is an empty body, not a cut one.
    return !m_inflater || !m_inflater->started || m_inflater->ended;
}

} // namespace zv
