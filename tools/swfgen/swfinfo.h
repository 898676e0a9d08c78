#pragma once
#include "tools/swfgen/swfbits.h"
#include <QByteArray>
#include <optional>

namespace zv {

// The header of a SWF file, read back for checks.
struct SwfInfo {
    char signature[3] = {};
    int version = 0;
    quint32 fileLength = 0;  // as declared: the uncompressed length incl. header
    swf::Rect frameSize;     // twips
    double frameRate = 0;
    int frameCount = 0;
    QByteArray body;         // everything after the 8-byte header, inflated for CWS
};

// Reads the header of an FWS or CWS file; nothing when the bytes are not one
// (wrong signature, too short, a CWS body that does not inflate).
std::optional<SwfInfo> readSwfInfo(const QByteArray& file);

} // namespace zv
