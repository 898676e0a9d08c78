/*
 * Packs and unpacks SWF bit fields, most significant bit first: BitWriter grows a byte array, and
 * BitReader walks an array it references. Both sides align before whole bytes, so mixed bit fields
 * and bytes round-trip, and rects go as a 5-bit width followed by four signed fields of that
 * width.
 */
#include "tools/swfgen/swfbits.h"
#include <algorithm>

namespace zv::swf {

// Example: 5 (101) gives 4 bits, 0 gives 1, -1 gives 1, and -4 (where ~v is 3) gives 3, since 100
// in three bits is -4.
int signedBits(qint32 v)
{
    // One sign bit plus the bits of the magnitude (of ~v for negatives).
    quint32 m = v < 0 ? ~quint32(v) : quint32(v);
    int bits = 1;
    while (m) {
        ++bits;
        m >>= 1;
    }
    return bits;
}

void BitWriter::writeUnsigned(quint32 value, int bits)
{
    // Example: writing 5 in 3 bits from an aligned state appends a zero byte, makes it 0xA0 and
    // leaves m_bitPos at 3.
    for (int i = bits - 1; i >= 0; --i) {
        if (m_bitPos == 0)
            m_data.append('\0');
        if ((value >> i) & 1u)
            m_data[m_data.size() - 1] = char(quint8(m_data.back()) | (0x80u >> m_bitPos));
        m_bitPos = (m_bitPos + 1) % 8;
    }
}

void BitWriter::writeSigned(qint32 value, int bits)
{
    // The 32-bit case is handled apart because 1u << 32 is undefined; -3 in 3 bits is masked to
    // 101.
    const quint32 mask = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
    writeUnsigned(quint32(value) & mask, bits);
}

void BitWriter::align()
{
    // The unused bits of the last byte are already zero, so resetting the position is enough to
    // start the next field in a new byte.
    m_bitPos = 0;
}

void BitWriter::writeU8(quint8 v)
{
    align();
    m_data.append(char(v));
}

void BitWriter::writeU16(quint16 v)
{
    writeU8(quint8(v & 0xFF));
    writeU8(quint8(v >> 8));
}

void BitWriter::writeU32(quint32 v)
{
    writeU16(quint16(v & 0xFFFF));
    writeU16(quint16(v >> 16));
}

void BitWriter::writeBytes(const QByteArray& bytes)
{
    align();
    m_data.append(bytes);
}

void BitWriter::writeRect(const Rect& r)
{
    align();
    // Example: the default 550 by 400 stage is {0, 11000, 0, 8000} twips; 11000 needs 15 bits, so
    // 5 + 4 × 15 = 65 bits, which fill 9 bytes.
    const int nbits = std::max({signedBits(r.xMin), signedBits(r.xMax), signedBits(r.yMin),
                                signedBits(r.yMax)});
    writeUnsigned(quint32(nbits), 5);
    writeSigned(r.xMin, nbits);
    writeSigned(r.xMax, nbits);
    writeSigned(r.yMin, nbits);
    writeSigned(r.yMax, nbits);
    align();
}

// m_data is a reference, so the array must outlive the reader.
BitReader::BitReader(const QByteArray& data, qsizetype offset) : m_data(data), m_pos(offset) {}

quint32 BitReader::readUnsigned(int bits)
{
    quint32 v = 0;
    for (int i = 0; i < bits; ++i) {
        int bit = 0;
        if (m_pos < m_data.size())
            bit = (quint8(m_data[m_pos]) >> (7 - m_bitPos)) & 1;
        else
            m_overrun = true;
        v = (v << 1) | quint32(bit);
        if (++m_bitPos == 8) {
            m_bitPos = 0;
            ++m_pos;
        }
    }
    return v;
}

qint32 BitReader::readSigned(int bits)
{
    // Also keeps the sign test below from shifting by -1.
    if (bits == 0)
        return 0;
    quint32 v = readUnsigned(bits);
    if (bits < 32 && (v & (1u << (bits - 1))))
        v |= ~((1u << bits) - 1u); // sign-extend
    return qint32(v);
}

void BitReader::align()
{
    if (m_bitPos != 0) {
        m_bitPos = 0;
        ++m_pos;
    }
}

quint8 BitReader::readU8()
{
    align();
    if (m_pos >= m_data.size()) {
        m_overrun = true;
        return 0;
    }
    return quint8(m_data[m_pos++]);
}

quint16 BitReader::readU16()
{
    // lo is read on its own line so that the two reads happen in order; inside one expression
    // their order would be unspecified.
    const quint16 lo = readU8();
    return quint16(lo | (quint16(readU8()) << 8));
}

quint32 BitReader::readU32()
{
    const quint32 lo = readU16();
    return lo | (quint32(readU16()) << 16);
}

Rect BitReader::readRect()
{
    align();
    const int nbits = int(readUnsigned(5));
    Rect r;
    r.xMin = readSigned(nbits);
    r.xMax = readSigned(nbits);
    r.yMin = readSigned(nbits);
    r.yMax = readSigned(nbits);
    align();
    return r;
}

} // namespace zv::swf
