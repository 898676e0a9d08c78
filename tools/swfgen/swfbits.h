#pragma once
#include <QByteArray>
#include <QtGlobal>

namespace zv::swf {

// A rectangle in twips, as the movie header and shape bounds store it.
struct Rect {
    qint32 xMin = 0;
    qint32 xMax = 0;
    qint32 yMin = 0;
    qint32 yMax = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Number of bits a signed field needs to hold v (two's complement).
int signedBits(qint32 v);

// Writes bit fields most significant bit first, as SWF packs them; byte
// values are written little-endian once the bit stream is aligned.
class BitWriter {
public:
    void writeUnsigned(quint32 value, int bits);
    void writeSigned(qint32 value, int bits);
    void align(); // pads the current byte with zero bits
    void writeU8(quint8 v);
    void writeU16(quint16 v);
    void writeU32(quint32 v);
    void writeBytes(const QByteArray& bytes);
    void writeRect(const Rect& r); // NBits (5 bits), four signed fields, aligned
    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
    int m_bitPos = 0; // bits used in the last byte, 0 when aligned
};

// Reads what BitWriter writes. Reading past the end yields zero bits and sets
// the overrun flag instead of failing, so a truncated file cannot crash it.
class BitReader {
public:
    explicit BitReader(const QByteArray& data, qsizetype offset = 0);
    quint32 readUnsigned(int bits);
    qint32 readSigned(int bits);
    void align();
    quint8 readU8();
    quint16 readU16();
    quint32 readU32();
    Rect readRect();
    qsizetype bytePos() const { return m_pos; }
    bool overrun() const { return m_overrun; }

private:
    const QByteArray& m_data;
    qsizetype m_pos;
    int m_bitPos = 0;
    bool m_overrun = false;
};

} // namespace zv::swf
