/*
 * Reads back a SWF file's 8-byte header and the stage size, frame rate and frame count that follow
 * it. A CWS file's body is inflated first with the local inflate helper, and an FWS body is taken
 * as is. Either body is then parsed with swf::BitReader, and the result is nothing if a read
 * overruns.
 */
#include "tools/swfgen/swfinfo.h"
#include <zlib.h>
#include <algorithm>
#include <cstring>

namespace zv {
namespace {

// Inflates a zlib stream expected to hold `expected` bytes; nothing on error.
std::optional<QByteArray> inflate(const QByteArray& in, quint32 expected)
{
    // The declared length is only a hint: cap the first allocation so a
    // forged header cannot ask for gigabytes.
    QByteArray out;
    out.resize(std::min<qsizetype>(expected, 64 * 1024 * 1024));
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    int rc = Z_OK;
    qsizetype used = 0;
    while (rc == Z_OK) {
        if (used == out.size())
            out.resize(out.size() * 2 + 4096);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        zs.avail_out = uInt(out.size() - used);
        rc = ::inflate(&zs, Z_NO_FLUSH);
        used = out.size() - zs.avail_out;
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // truncated stream
    }
    inflateEnd(&zs);
    // Only a stream that reached its end counts, so truncated or corrupt data yields nothing.
    if (rc != Z_STREAM_END)
        return std::nullopt;
    out.resize(used);
    return out;
}

} // namespace

std::optional<SwfInfo> readSwfInfo(const QByteArray& file)
{
    if (file.size() < 8)
        return std::nullopt;
    SwfInfo info;
    std::memcpy(info.signature, file.constData(), 3);
    const bool fws = file.startsWith("FWS");
    const bool cws = file.startsWith("CWS");
    if (!fws && !cws)
        return std::nullopt;
    swf::BitReader head(file, 3);
    info.version = head.readU8();
    info.fileLength = head.readU32();
    if (cws) {
        // Checked first so that fileLength - 8 below cannot wrap around as unsigned.
        if (info.fileLength < 8)
            return std::nullopt;
        auto body = inflate(file.mid(8), info.fileLength - 8);
        if (!body)
            return std::nullopt;
        info.body = *body;
    } else {
        info.body = file.mid(8);
    }
    swf::BitReader r(info.body);
    info.frameSize = r.readRect();
    // The rate is 8.8 fixed point: 0x1800 / 256 gives 24.0 fps.
    info.frameRate = r.readU16() / 256.0;
    info.frameCount = r.readU16();
    if (r.overrun())
        return std::nullopt;
    return info;
}

} // namespace zv
