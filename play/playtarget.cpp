/*
 * Works out what to play and from where: an archive folder and an address, or a single movie file
 * that may lie inside an archive. The stage size is taken from the first 4096 bytes of the movie.
 * Flashvars and a valid size from the index's movie record, when one matches, then override it.
 * pixels and stageSize both reject sides outside 1 to 8000.
 */
#include "playtarget.h"
#include "boundedread.h"
#include "playresources.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <zlib.h>

namespace zv::play {

namespace {

constexpr int kMaxStage = 8000;
constexpr qint64 kHeadBytes = 4096;

QByteArray headOf(const QString& path)
{
    QFile f(path);
    // An unreadable file gives an empty head, which stageSize turns into an invalid size.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(kHeadBytes);
}

// Flashvars and size of a movie record over those of its header.
void applyMovieRecord(PlayTarget& target, const archive::Index& index)
{
    const QUrl plain = target.movie.adjusted(QUrl::RemoveFragment);
    const archive::MovieRecord* record = nullptr;
    // Tries the fully encoded spelling, then the default one; the first match wins.
    for (const QString& spelling : {plain.toString(QUrl::FullyEncoded), plain.toString()}) {
        if ((record = index.movieFor(spelling)))
            break;
    }
    if (!record)
        return;
    target.flashvars = record->flashvars;
    const int w = pixels(record->width);
    const int h = pixels(record->height);
    // A width or height that pixels rejects, such as "100%", leaves the header size in place.
    if (w > 0 && h > 0)
        target.size = QSize(w, h);
}

} // namespace

int pixels(const QString& text)
{
    // Spaces around the number and an optional px in any case are allowed: " 550PX " gives 550,
    // while "0" or "9000" gives 0.
    static const QRegularExpression number(QStringLiteral("^\\s*(\\d{1,5})\\s*(px)?\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return 0;
    const int value = m.captured(1).toInt();
    return value >= 1 && value <= kMaxStage ? value : 0;
}

QSize stageSize(const QByteArray& head)
{
    // The signature is three bytes, F or C then WS, and the version and file length fill bytes 3
    // to 7, so the RECT starts at offset 8.
    if (head.size() < 9 || head.mid(1, 2) != "WS")
        return {};
    QByteArray body;
    if (head[0] == 'F') {
        body = head.mid(8);
    } else if (head[0] == 'C') {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return {};
        QByteArray in = head.mid(8);
        // Only 32 inflated bytes are asked for, enough for the largest RECT: 5 + 4 * 31 bits is
        // 129 bits, or 17 bytes. Z_SYNC_FLUSH gives what the partial input allows, and the
        // unfilled tail is cut off.
        body.resize(32);
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(in.size());
        z.next_out = reinterpret_cast<Bytef*>(body.data());
        z.avail_out = uInt(body.size());
        inflate(&z, Z_SYNC_FLUSH);
        body.truncate(body.size() - int(z.avail_out));
        inflateEnd(&z);
    } else {
        return {}; // LZMA: not read here
    }
    if (body.isEmpty())
        return {};
    // RECT: 5 bits of field width, then xmin, xmax, ymin, ymax in twips.
    const int bits = quint8(body[0]) >> 3;
    // A field width of 0 is refused, and the bits the four fields need must fit in what was read.
    if (body.size() * 8 < 5 + 4 * bits || bits == 0)
        return {};
    auto field = [&](int index) {
        qint64 value = 0;
        for (int i = 0; i < bits; ++i) {
            const int at = 5 + index * bits + i;
            value = (value << 1) | ((quint8(body[at / 8]) >> (7 - at % 8)) & 1);
        }
        // Sign extension: with bits 15, a raw value of 0x4000 or above has 32768 taken off, so
        // 0x7FFF reads as -1.
        if (value & (qint64(1) << (bits - 1)))
            value -= qint64(1) << bits;
        return value;
    };
    // Twenty twips to the pixel: xmin 0 and xmax 11000 give a width of 550.
    const qint64 w = (field(1) - field(0)) / 20;
    const qint64 h = (field(3) - field(2)) / 20;
    if (w < 1 || h < 1 || w > kMaxStage || h > kMaxStage)
        return {};
    return QSize(int(w), int(h));
}

std::optional<PlayTarget> archiveTarget(const QString& dir, const QString& url, QString* error)
{
    std::optional<archive::Index> index = archive::Index::read(dir, error);
    if (!index)
        return std::nullopt;
    PlayTarget target;
    target.movie = QUrl(url, QUrl::StrictMode);
    if (!target.movie.isValid() || target.movie.isRelative()) {
        *error = QStringLiteral("%1: not an absolute address").arg(url);
        return std::nullopt;
    }
    target.archiveDir = dir;
    ArchiveResources lookup(dir, *index);
    // Only a record with a file is read for the header, cut to its first 4096 bytes whatever its
    // size.
    if (const archive::ResourceRecord* r = lookup.recordFor(target.movie); r && !r->file.isEmpty()) {
        if (const std::optional<QByteArray> head = readStartBelow(dir, r->file, kHeadBytes))
            target.size = stageSize(*head);
    }
    applyMovieRecord(target, *index);
    target.index = std::move(index);
    return target;
}

std::optional<PlayTarget> fileTarget(const QString& file, QString* error)
{
    const QFileInfo info(file);
    if (!info.isFile()) {
        *error = QStringLiteral("%1: no such file").arg(file);
        return std::nullopt;
    }
    // The file the person named, links resolved: its own folder is the one
    // read below (a link to a saved movie plays it from where it lies).
    const QString path = info.canonicalFilePath();
    const QSize headerSize = stageSize(headOf(path));
    // An archive above: the file is one of its resources.
    QDir dir = QFileInfo(path).dir();
    // Walks up at most 16 folders; the first one holding an index file decides, whether or not
    // that index reads or names the file.
    for (int level = 0; level < kMaxArchiveLevels; ++level) {
        const QString indexPath = dir.filePath(QString::fromLatin1(archive::indexFileName));
        if (QFileInfo(indexPath).isFile()) {
            QString ignored;
            if (std::optional<archive::Index> index = archive::Index::read(dir.path(), &ignored)) {
                const QString relative = dir.relativeFilePath(path);
                // Searched from the last record, so the latest resource saved as this file gives
                // the address.
                for (qsizetype i = index->resources.size() - 1; i >= 0; --i) {
                    const archive::ResourceRecord& r = index->resources[i];
                    if (r.file != relative)
                        continue;
                    PlayTarget target;
                    target.movie = QUrl(r.url);
                    target.archiveDir = dir.path();
                    target.size = headerSize;
                    applyMovieRecord(target, *index);
                    target.index = std::move(index);
                    return target;
                }
            }
            break; // the nearest archive does not hold it: a file of its own
        }
        if (!dir.cdUp())
            break;
    }
    // No archive claims the file: it is played as a file address, and its folder answers the
    // movie's loads.
    PlayTarget target;
    target.movie = QUrl::fromLocalFile(path);
    target.folder = QFileInfo(path).path();
    target.size = headerSize;
    return target;
}

} // namespace zv::play
