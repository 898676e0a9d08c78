#pragma once
#include <QByteArray>
#include <QString>

namespace zv {
class Document;
}

// The entry points the fuzzers drive, each with the properties its unit
// promises. Each returns an empty string when the input kept every promise,
// else one line saying which was broken. The libFuzzer programs abort on a
// non-empty answer; the corpus replay test (tests/faults) fails on one.
namespace zv::fuzz {

// The fragment extractor and the resolver. Input: fragment, a line feed, the
// page address, a line feed, the base address (missing parts are empty).
QString checkSrcValue(const QByteArray& input);

// The quoted-record reader: every field read, records of 1 to 4 fields, and
// records written back and read again unchanged.
QString checkRecords(const QByteArray& input);

// The hive reader: any text parses; what it writes parses again undamaged,
// to the same keys and the same text.
QString checkRegFile(const QByteArray& input);

// The page character-set detection, and the scan over the page: read in
// place as through copies of each element's markup, and the page read in
// parts of a few bytes against the page read whole. Input: a Content-Type
// value, a line feed, the page's bytes.
QString checkCharset(const QByteArray& input);

// The first difference between two readings of one page, as the scan reads
// them: element count, and each element's tag name, src, and inner markup for
// an OBJECT; empty when they agree.
QString differenceBetween(const Document& whole, const Document& other);

// The bounded reader over a file of the input's bytes: read to its end under
// a size limit, read to a size, and read in lines, each against the plain
// split of the same bytes. Input: the line limit (1 to 64), the size limit
// (0 to 255), then the bytes.
QString checkBoundedRead(const QByteArray& input);

} // namespace zv::fuzz
