/*
 * Runs fuzz inputs through units of the program and checks properties of the results, returning an
 * empty string when every property holds and a one-line description of the first one broken
 * otherwise. Most checks reach one answer two ways and compare them: in place against a copy, read
 * in parts against read whole, written against read back, or read against a plain split of the
 * same bytes. splitParts cuts one input into several fields. Rows and StillClock give the scan a
 * view that records its rows and a clock fixed at one moment, so the scan can run without a
 * screen. Calls share no state; each check builds its own readers and documents from its input.
 */
#include "checks.h"

#include "fakes/copyingdocument.h"
#include "platform/htmldocument/charset.h"
#include "platform/htmldocument/nestinglimit.h"
#include "platform/htmldocument/staticdocument.h"
#include "platform/registry/regfile.h"
#include "library/scan/movieaddress.h"
#include "library/scan/pagescan.h"
#include "zorvane/common/boundedread.h"
#include "library/scan/sourcesearch.h"
#include "zorvane/common/records.h"
#include "zorvane/platform/clock.h"
#include "zorvane/common/runtimeerror.h"

#include <QList>
#include <algorithm>
#include <QStringList>

#include <sys/mman.h>
#include <unistd.h>

namespace zv::fuzz {

namespace {

// Splits input at the first count - 1 line feeds.
QList<QByteArray> splitParts(const QByteArray& input, int count)
{
    // The result always has exactly count entries when count is at least 1, so callers may index
    // every part. For example, "a\nb\nc" with count 2 gives ["a", "b\nc"], and "a" with count 3
    // gives ["a", "", ""].
    QList<QByteArray> parts;
    qsizetype from = 0;
    while (parts.size() < count - 1) {
        const qsizetype at = input.indexOf('\n', from);
        if (at < 0)
            break;
        parts << input.mid(from, at - from);
        from = at + 1;
    }
    // The last part keeps any line feeds beyond the first count - 1.
    parts << input.mid(from);
    // Pads with empty parts when the input has too few line feeds.
    while (parts.size() < count)
        parts << QByteArray();
    return parts;
}

// The scan's list, collected.
class Rows : public ScanView {
public:
    void clearRows() override { urls.clear(); }
    void setPanel1(const QString&) override {}
    void showProgress() override {}
    void setProgressMax(int max) override { progressMax = max; }
    // progressOk starts true and turns false for good once any value falls outside [0,
    // progressMax]; a negative maximum counts as 0.
    void setProgress(int value) override { progressOk = progressOk && value >= 0 && value <= qMax(progressMax, 0); }
    void hideProgress() override {}
    void addRow(const QString&, const QString& url) override { urls << url; }
    int rowCount() const override { return int(urls.size()); }
    void redraw() override {}

    // Each address in the order addRow received it; rowCount reports its size, so the scan sees
    // the rows it has added.
    QStringList urls;
    int progressMax = 0;
    bool progressOk = true;
};

using test::CopyingDocument;

// A clock that returns one fixed moment, so the time of day cannot differ between the two scans
// that checkCharset compares.
class StillClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2003, 12, 19), QTime(9, 5, 7)); }
};

// Keeps error messages short and free of markup: the first 80 characters, HTML-escaped.
QString shown(const QString& s)
{
    return s.left(80).toHtmlEscaped();
}

// The search over many fragments of one text gives, for each, what reading
// that fragment alone gives: fragments between tags (where OBJECT markup
// begins and ends), as they are and with each VALUE in them rewritten, asked
// in one search in an order of their own.
QString checkSourceSearch(const QString& whole)
{
    // Cut points start with both ends of the text, then the position of each '<' and one past each
    // '>', until 32 points (the ends included) are held. For "<a>x": {0, 4} gains 0 and 3, and
    // sorting with duplicates removed gives {0, 3, 4}.
    QList<qsizetype> places{0, whole.size()};
    for (qsizetype i = 0; i < whole.size() && places.size() < 32; ++i) {
        if (whole[i] == u'<')
            places << i;
        else if (whole[i] == u'>')
            places << i + 1;
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    // At most four case-insensitive positions of "VALUE". Each search starts one past the previous
    // find.
    QList<qsizetype> values;
    for (qsizetype at = whole.indexOf(QLatin1String("VALUE"), 0, Qt::CaseInsensitive); at >= 0 && values.size() < 4;
         at = whole.indexOf(QLatin1String("VALUE"), at + 1, Qt::CaseInsensitive))
        values << at;
    // One search is built over the whole text and then asked about every fragment.
    SourceSearch search(whole);
    // a runs downward and b upward from a, so the search is asked in an order other than left to
    // right. Every pair begin <= end is asked, empty fragments included.
    for (qsizetype a = places.size() - 1; a >= 0; --a) {
        for (qsizetype b = a; b < places.size(); ++b) {
            const qsizetype begin = places[a];
            const qsizetype end = places[b];
            if (search.value(begin, end) != extractSrcValue(FragmentText(whole, begin, end)))
                return QStringLiteral("the search over the whole text gives another value for [%1, %2)").arg(begin).arg(end);
            for (qsizetype v : values) {
                // A rewrite position is used only when all five characters of VALUE lie inside
                // [begin, end).
                if (v < begin || v + 5 > end)
                    continue;
                if (search.value(begin, end, v) != extractSrcValue(FragmentText(whole, begin, end, v)))
                    return QStringLiteral("the search over the whole text gives another value for [%1, %2) with VALUE at %3")
                        .arg(begin).arg(end).arg(v);
            }
        }
    }
    return {};
}

} // namespace

// Each property returns its message as soon as it fails, so later properties are not tried on that
// input.
QString checkSrcValue(const QByteArray& input)
{
    // Fragment, page address and base address, with missing parts empty.
    const QList<QByteArray> parts = splitParts(input, 3);
    const QString fragment = QString::fromUtf8(parts[0]);
    const QString page = QString::fromUtf8(parts[1]);
    const QString base = QString::fromUtf8(parts[2]);

    (void)isFlashFragment(fragment);
    const std::optional<QString> value = extractSrcValue(fragment);
    // Read in place, with and without a rewrite of five characters to " src",
    // the fragment gives what its copy gives.
    if (extractSrcValue(FragmentText(fragment, 0, fragment.size())) != value)
        return QStringLiteral("the fragment read in place gives another value");
    // Only the first VALUE is rewritten. " src" is four characters in place of five, so the copy
    // is one character shorter than the fragment.
    const qsizetype splice = fragment.indexOf(QLatin1String("VALUE"), 0, Qt::CaseInsensitive);
    if (splice >= 0) {
        const QString rewritten = fragment.left(splice) + QLatin1String(" src") + fragment.mid(splice + 5);
        if (extractSrcValue(FragmentText(fragment, 0, fragment.size(), splice)) != extractSrcValue(rewritten))
            return QStringLiteral("the rewritten fragment read in place gives another value");
    }
    if (const QString broken = checkSourceSearch(fragment); !broken.isEmpty())
        return broken;
    // A found value must be non-empty and appear verbatim in the fragment.
    if (value) {
        if (value->isEmpty())
            return QStringLiteral("extractSrcValue gave an empty value");
        if (!fragment.contains(*value))
            return QStringLiteral("extractSrcValue gave a value not in the fragment: ") + shown(*value);
        // Two calls with the same arguments must agree, and a resolver built from the same page
        // and base must give that same address.
        const QString address = funSrcPath(*value, page, base);
        const QString again = funSrcPath(*value, page, base);
        if (address != again)
            return QStringLiteral("funSrcPath is not stable");
        if (AddressResolver(page, base).resolve(*value) != address)
            return QStringLiteral("the page's resolver and funSrcPath disagree on ") + shown(*value);
        (void)funSrcPath(*value, page);
    }
    // The resolver on any text as value.
    if (AddressResolver(page, base).resolve(fragment) != funSrcPath(fragment, page, base)
        || AddressResolver(base).resolve(page) != funSrcPath(page, base))
        return QStringLiteral("the page's resolver and funSrcPath disagree");
    (void)funSrcPath(base, page);
    (void)funSrcPath(page, base, fragment);
    // An empty string: every property held.
    return {};
}

// First the reader alone, then readRecords for each field count, then a write and read-back round.
QString checkRecords(const QByteArray& input)
{
    const QString text = QString::fromUtf8(input);

    // Every call moves forward: at most one field per character, plus one.
    RecordReader reader(text);
    // Bounds the loop so that a reader which stops advancing is reported rather than looping
    // forever.
    qsizetype fields = 0;
    while (reader.nextField()) {
        if (++fields > text.size() + 1)
            return QStringLiteral("the reader returned more fields than the text has characters");
    }
    // Once nextField returns false, the reader must report that it is at the end.
    if (!reader.atEnd())
        return QStringLiteral("no field left, but the reader is not at its end");

    // For each count from 1 to 4, readRecords must only produce records of exactly count fields.
    for (int count = 1; count <= 4; ++count) {
        const QList<QStringList> records = readRecords(text, count);
        for (const QStringList& record : records) {
            if (record.size() != count)
                return QStringLiteral("a record of %1 fields has %2").arg(count).arg(record.size());
        }
        // What can be written reads back as it was.
        QString written;
        // Only the records that formatRecord accepts are written. formatRecord must return a line
        // exactly when every field passes isWritableField.
        QList<QStringList> writable;
        for (const QStringList& record : records) {
            const std::optional<QString> line = formatRecord(record);
            bool canWrite = true;
            for (const QString& field : record)
                canWrite = canWrite && isWritableField(field);
            if (line.has_value() != canWrite)
                return QStringLiteral("formatRecord and isWritableField disagree");
            if (line) {
                written += *line;
                writable << record;
            }
        }
        // The concatenated lines, read with the same count, must give back the writable records in
        // order. The first record that differs is reported, and if none differs the difference is
        // in the number of records.
        const QList<QStringList> reread = readRecords(written, count);
        if (reread != writable) {
            for (qsizetype i = 0; i < qMin(reread.size(), writable.size()); ++i) {
                if (reread[i] != writable[i])
                    return QStringLiteral("record %1 read back as [%2], written as [%3]")
                        .arg(i).arg(shown(reread[i].join(u'|')), shown(writable[i].join(u'|')));
            }
            return QStringLiteral("%1 records written, %2 read back").arg(writable.size()).arg(reread.size());
        }
    }
    return {};
}

// A parse may flag damage. The check still requires that what it then writes parses undamaged.
QString checkRegFile(const QByteArray& input)
{
    bool damaged = false;
    const reg::Document doc = reg::Document::parse(input, &damaged);
    // Each key by its path (the first ones: a path costs its length to build).
    for (size_t i = 0; i < doc.keys().size() && i < 256; ++i) {
        const reg::Key& key = doc.keys()[i];
        if (doc.findKey(doc.pathOf(key)) != &key)
            return QStringLiteral("a key read is not found by its path: ") + shown(doc.pathOf(key));
    }
    // The text written from the first parse must parse cleanly to the same number of keys.
    const QByteArray text = doc.serialize();
    bool damagedAgain = false;
    const reg::Document again = reg::Document::parse(text, &damagedAgain);
    if (damagedAgain)
        return QStringLiteral("the hive as written reads as damaged");
    if (again.keys().size() != doc.keys().size())
        return QStringLiteral("%1 keys written, %2 read back").arg(doc.keys().size()).arg(again.keys().size());
    for (size_t i = 0; i < doc.keys().size(); ++i) {
        const reg::Key& a = doc.keys()[i];
        const reg::Key& b = again.keys()[i];
        // The same name below the same parent is the same path.
        const QString path = a.name;
        const reg::Key* parentA = doc.parentOf(a);
        const reg::Key* parentB = again.parentOf(b);
        // Parents live in different documents, so they are compared by index in their own key
        // list, with -1 for no parent.
        if (a.name != b.name || (parentA ? parentA - doc.keys().data() : -1) != (parentB ? parentB - again.keys().data() : -1))
            return QStringLiteral("key written as %1 read back as %2").arg(shown(doc.pathOf(a)), shown(again.pathOf(b)));
        if (a.values.size() != b.values.size())
            return QStringLiteral("key %1: %2 values written, %3 read back")
                .arg(shown(path)).arg(a.values.size()).arg(b.values.size());
        for (qsizetype v = 0; v < a.values.size(); ++v) {
            const reg::Value& x = a.values[v];
            const reg::Value& y = b.values[v];
            // String values are compared by their data, other values by their raw bytes.
            if (x.name != y.name || x.isString != y.isString || (x.isString ? x.data != y.data : x.raw != y.raw))
                return QStringLiteral("key %1: value %2 changed on the way back").arg(shown(path), shown(x.name));
        }
    }
    // Writing the reparsed document must reproduce the first text exactly.
    if (again.serialize() != text)
        return QStringLiteral("writing the hive twice gives two texts");
    return {};
}

// Checks charset detection, conversion, reading in parts, element access and the full scan, in
// that order.
QString checkCharset(const QByteArray& input)
{
    // The Content-Type line, then the page bytes, which may hold further line feeds.
    const QList<QByteArray> parts = splitParts(input, 2);
    const QString contentType = QString::fromUtf8(parts[0]);
    const QByteArray& bytes = parts[1];

    // These calls only have to return; their results are not checked.
    const QString parameter = charsetParameter(contentType);
    (void)decoderNameForLabel(parameter);
    (void)decoderNameForLabel(parameter, true);
    (void)decoderNameForLabel(contentType, true);

    // The mark's length lies within [0, bytes.size()], and its decoder name is empty exactly when
    // the length is 0.
    const ByteOrderMark mark = byteOrderMark(bytes);
    if (mark.length < 0 || mark.length > bytes.size() || mark.decoderName.isEmpty() != (mark.length == 0))
        return QStringLiteral("byte-order mark of length %1 named %2").arg(mark.length).arg(mark.decoderName);
    // UTF-8 input is handed to the parser as it is (the parser replaces what
    // is malformed); any other charset is converted here.
    for (const QString& name : {mark.decoderName, decoderNameForLabel(parameter)}) {
        if (name.isEmpty() || name == QLatin1String("UTF-8"))
            continue;
        if (!toUtf8(bytes.mid(mark.length), name).isValidUtf8())
            return QStringLiteral("toUtf8 from %1 gave bytes that are not UTF-8").arg(name);
    }

    // The same URL and content type are given to the whole reading and to each reading in parts,
    // so only partBytes differs between them.
    StaticDocument doc(bytes, QStringLiteral("http://example.org/dir/page.html?q#f"), contentType);
    // Read in parts as small as the input allows, it must read as it does whole.
    for (const qsizetype partBytes : {1, 13}) {
        PageReading inParts;
        inParts.partsFrom = 0;
        inParts.partBytes = partBytes;
        const StaticDocument parted(bytes, QStringLiteral("http://example.org/dir/page.html?q#f"), contentType,
                                    inParts);
        if (const QString difference = differenceBetween(doc, parted); !difference.isEmpty())
            return QStringLiteral("read in parts of %1 bytes: %2").arg(partBytes).arg(difference);
    }
    // Whatever the input, the page must end with some character set.
    if (doc.characterSet().isEmpty())
        return QStringLiteral("the page was read with no character set");
    const int count = doc.allLength();
    if (count < 0)
        return QStringLiteral("negative element count");
    // The first 64 elements must have a tag name, and candidateFragment must not raise a
    // RuntimeError on any of them.
    for (int i = 0; i < count && i < 64; ++i) {
        try {
            if (doc.tagName(i).isEmpty())
                return QStringLiteral("element %1 has no tag name").arg(i);
            (void)candidateFragment(doc, i);
        } catch (const RuntimeError& e) {
            return QStringLiteral("element %1 raised: %2").arg(i).arg(e.message());
        }
    }
    (void)doc.baseHref();

    for (int i = 0; i < count && i < 64; ++i) {
        // Each of the first 64 elements must have its markup slice, and the slice's view must
        // equal its innerHTML.
        const std::optional<MarkupSlice> slice = doc.innerMarkup(i);
        if (!slice || slice->view() != doc.innerHTML(i))
            return QStringLiteral("element %1: its markup in place differs from its innerHTML").arg(i);
    }
    (void)limitNesting(bytes, 2);

    // The whole scan over the page: every row has an address.
    Rows rows;
    // Two scans with one clock: one over the document, one through CopyingDocument. A RuntimeError
    // from either scan is reported.
    Rows copied;
    StillClock clock;
    qint32 count32 = 0;
    try {
        scanDocument(doc, rows, clock, count32);
        qint32 copiedCount = 0;
        scanDocument(CopyingDocument(doc), copied, clock, copiedCount);
    } catch (const RuntimeError& e) {
        return QStringLiteral("the scan raised: ") + e.message();
    }
    if (rows.urls != copied.urls)
        return QStringLiteral("the scan in place listed %1 rows, through copies %2").arg(rows.urls.size()).arg(copied.urls.size());
    // The count the scan returns must match the rows it listed.
    if (count32 != rows.urls.size())
        return QStringLiteral("the scan counted %1 movies and listed %2").arg(count32).arg(rows.urls.size());
    if (!rows.progressOk)
        return QStringLiteral("the progress bar went outside its range");
    for (const QString& url : rows.urls) {
        if (url.isEmpty())
            return QStringLiteral("a row without an address");
    }
    return {};
}

// Messages give other's value first and whole's second. Element count is compared first, then each
// element, then the base href last.
QString differenceBetween(const Document& whole, const Document& other)
{
    if (whole.allLength() != other.allLength())
        return QStringLiteral("%1 elements, not %2").arg(other.allLength()).arg(whole.allLength());
    for (int i = 0; i < whole.allLength(); ++i) {
        const QString tag = whole.tagName(i);
        if (other.tagName(i) != tag)
            return QStringLiteral("element %1 is %2, not %3").arg(i).arg(other.tagName(i), tag);
        if (other.src(i) != whole.src(i))
            return QStringLiteral("element %1 (%2) has src %3, not %4").arg(i).arg(tag, other.src(i), whole.src(i));
        // Inner markup is compared only for OBJECT elements, and each side is cut to 200
        // characters in the message.
        if (tag == QLatin1String("OBJECT") && other.innerHTML(i) != whole.innerHTML(i))
            return QStringLiteral("element %1 (OBJECT) holds %2, not %3")
                .arg(i)
                .arg(other.innerHTML(i).left(200), whole.innerHTML(i).left(200));
    }
    if (other.baseHref() != whole.baseHref())
        return QStringLiteral("base %1, not %2").arg(other.baseHref(), whole.baseHref());
    return {};
}

QString checkBoundedRead(const QByteArray& input)
{
    // Inputs of fewer than two bytes carry no settings, so they are not checked.
    if (input.size() < 2)
        return QString();
    // The low six bits plus one give a line limit of 1 to 64, and bit 0x80 chooses the hour-long
    // deadline. For a first byte of 0x85, the limit is 6 and the deadline is finite.
    const qint64 maxLine = 1 + (uchar(input[0]) & 0x3F);
    const qint64 maxBytes = uchar(input[1]);
    // The poll() path too, now and then: a deadline that never comes.
    const QDeadlineTimer deadline = uchar(input[0]) & 0x80 ? QDeadlineTimer(3600 * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
    const QByteArray bytes = input.mid(2);

    // An in-memory file holding the bytes. Closer closes it on every return below.
    const int fd = ::memfd_create("boundedread", MFD_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("no memory file");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        return QStringLiteral("the memory file took less than the input");

    ::lseek(fd, 0, SEEK_SET);
    // Whole when the bytes fit within maxBytes, TooLong otherwise; either way the data is the
    // first maxBytes bytes. For example, 10 bytes under 4 end TooLong with 4 bytes.
    const ReadOutcome whole = readToEnd(fd, maxBytes, deadline);
    const bool fits = bytes.size() <= maxBytes;
    if (whole.end != (fits ? ReadEnd::Whole : ReadEnd::TooLong))
        return QStringLiteral("readToEnd ended as %1 for %2 bytes under %3").arg(int(whole.end)).arg(bytes.size()).arg(maxBytes);
    if (whole.data != bytes.left(qsizetype(maxBytes)))
        return QStringLiteral("readToEnd gave other bytes than the input's first");

    ::lseek(fd, 0, SEEK_SET);
    const ReadOutcome exact = readExactly(fd, maxBytes, deadline);
    // EndedEarly only when there are strictly fewer bytes than asked; exactly maxBytes or more
    // ends Whole. For example, 4 bytes asked 4 end Whole.
    if (exact.end != (fits && bytes.size() < maxBytes ? ReadEnd::EndedEarly : ReadEnd::Whole)
        || exact.data != bytes.left(qsizetype(maxBytes)))
        return QStringLiteral("readExactly(%1) of %2 bytes ended as %3 with %4 bytes")
            .arg(maxBytes)
            .arg(bytes.size())
            .arg(int(exact.end))
            .arg(exact.data.size());

    // The lines as a plain split makes them: the last one needs no line feed.
    QList<QByteArray> expected = bytes.split('\n');
    // Empty input splits into one empty part, and a trailing line feed leaves an empty last part;
    // neither is a line. For example, "a\nb\n" splits into ["a", "b", ""] and becomes ["a", "b"].
    if (bytes.isEmpty() || bytes.endsWith('\n'))
        expected.removeLast();
    ::lseek(fd, 0, SEEK_SET);
    LineReader reader(fd, maxLine, deadline);
    QByteArray line;
    for (qsizetype i = 0;; ++i) {
        const LineReader::Next next = reader.next(line);
        if (next == LineReader::Next::End) {
            if (i != expected.size())
                return QStringLiteral("%1 lines read of %2").arg(i).arg(expected.size());
            break;
        }
        if (i >= expected.size())
            return QStringLiteral("more lines read than there are");
        // A line longer than maxLine must come as LongLine, holding only its first maxLine bytes.
        const bool longLine = expected.at(i).size() > maxLine;
        if (next != (longLine ? LineReader::Next::LongLine : LineReader::Next::Line))
            return QStringLiteral("line %1 (%2 bytes, limit %3) came as %4").arg(i).arg(expected.at(i).size()).arg(maxLine).arg(int(next));
        if (line != expected.at(i).left(qsizetype(maxLine)))
            return QStringLiteral("line %1 came with other bytes").arg(i);
    }
    // The line reader must consume every byte, including the parts of long lines it did not
    // return.
    if (reader.bytesRead() != bytes.size())
        return QStringLiteral("the lines read %1 of %2 bytes").arg(reader.bytesRead()).arg(bytes.size());
    return QString();
}

} // namespace zv::fuzz
