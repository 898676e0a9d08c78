#include "download/savemovie.h"

#include "zorvane/common/paths.h"
#include "zorvane/common/replacementfile.h"
#include "zorvane/platform/transfer.h"

#include <QFileInfo>
#include <QIODevice>
#include <sys/statvfs.h>

namespace zv {

namespace {

QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0));
}

// The movie's way to its file: refuses to grow past the limit or to fill the
// disk, so an endless answer ends in a failure, not in a full disk.
class MovieSink : public QIODevice {
public:
    MovieSink(QIODevice& file, const QString& folder, const MovieLimits& limits)
        : m_file(file), m_folder(QFile::encodeName(folder)), m_limits(limits)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        if (m_written + size > m_limits.maxBytes) {
            setErrorString(QStringLiteral("the movie is larger than %1 MiB").arg(mebibytes(m_limits.maxBytes)));
            return -1;
        }
        // Looked at again after at most a MiB, sooner as the room shrinks:
        // a statvfs per piece would cost more than it tells.
        if (m_written + size >= m_nextSpaceCheck && !enoughSpace(size))
            return -1;
        const qint64 done = m_file.write(data, size);
        if (done != size) {
            setErrorString(m_file.errorString());
            return -1;
        }
        m_written += size;
        return size;
    }

private:
    static constexpr qint64 spaceCheckStep = 1024 * 1024;

    bool enoughSpace(qint64 size)
    {
        struct statvfs disk {};
        if (::statvfs(m_folder.constData(), &disk) != 0)
            return true; // the write itself will tell when the disk is full
        const qint64 free = qint64(disk.f_bavail) * qint64(disk.f_frsize);
        const qint64 reserve = m_limits.reserveBytes.value_or(
            std::min(MovieLimits::defaultReserveBytes, qint64(disk.f_blocks) * qint64(disk.f_frsize) / 20));
        const qint64 room = free - size - reserve;
        if (room < 0) {
            setErrorString(QStringLiteral("the disk is nearly full (%1 MiB free)").arg(mebibytes(free)));
            return false;
        }
        m_nextSpaceCheck = m_written + size + std::min(spaceCheckStep, room / 2);
        return true;
    }

    QIODevice& m_file;
    QByteArray m_folder;
    MovieLimits m_limits;
    qint64 m_written = 0;
    qint64 m_nextSpaceCheck = 0;
};

// Fetches into file (already open); the outcome, with the file not yet put
// in place.
SaveResult fetchInto(Transfer& transfer, const QString& address, ReplacementFile& file, const QString& folder,
                     const MovieLimits& limits)
{
    SaveResult result;
    MovieSink sink(file.device(), folder, limits);
    const FetchResult fetched = transfer.fetch(address, sink);
    result.bytes = fetched.bytes;
    switch (fetched.status) {
    case FetchResult::Status::Cancelled:
        result.outcome = SaveOutcome::Cancelled;
        result.error = fetched.error;
        return result;
    case FetchResult::Status::Failed:
        result.error = fetched.error;
        return result;
    case FetchResult::Status::Ok:
        break;
    }
    result.outcome = fetched.bytes == 0 ? SaveOutcome::Empty : SaveOutcome::Saved;
    return result;
}

} // namespace

QString movieTargetPath(const QString& directory, const QString& fileName)
{
    return folderFile(directory, fileName);
}

SaveResult saveMovie(Transfer& transfer, const QString& address, const QString& targetPath, const MovieLimits& limits)
{
    SaveResult result;
    ReplacementFile file(targetPath);
    if (!file.open()) {
        result.error = file.errorString();
        return result;
    }
    result = fetchInto(transfer, address, file, QFileInfo(file.resolvedTarget()).path(), limits);
    if (result.outcome != SaveOutcome::Saved)
        return result;
    if (!file.commit()) {
        result.outcome = SaveOutcome::Failed;
        result.error = file.errorString();
        return result;
    }
    result.path = targetPath;
    return result;
}

QString numberedFileName(const QString& fileName, int number)
{
    if (number <= 1)
        return fileName;
    const QString suffix = QStringLiteral("-%1").arg(number);
    static const QLatin1String swf(".swf");
    if (fileName.size() > swf.size() && fileName.endsWith(swf, Qt::CaseInsensitive))
        return fileName.left(fileName.size() - swf.size()) + suffix + fileName.right(swf.size());
    return fileName + suffix;
}

SaveResult saveNewMovie(Transfer& transfer, const QString& address, const QString& directory, const QString& fileName,
                        const MovieLimits& limits)
{
    SaveResult result;
    ReplacementFile file(movieTargetPath(directory, fileName));
    file.newFileOnly();
    if (!file.open()) {
        result.error = file.errorString();
        return result;
    }
    result = fetchInto(transfer, address, file, directory, limits);
    if (result.outcome != SaveOutcome::Saved)
        return result;
    // Far more numbers than any folder holds copies of one movie.
    constexpr int lastNumber = 10000;
    for (int number = 1; number <= lastNumber; ++number) {
        const QString path = movieTargetPath(directory, numberedFileName(fileName, number));
        switch (file.commitNew(path)) {
        case ReplacementFile::NewFile::Made:
            result.path = path;
            return result;
        case ReplacementFile::NewFile::NameTaken:
            continue;
        case ReplacementFile::NewFile::Failed:
            result.outcome = SaveOutcome::Failed;
            result.error = file.errorString();
            return result;
        }
    }
    result.outcome = SaveOutcome::Failed;
    result.error = QStringLiteral("no free name for %1 in %2").arg(fileName, directory);
    return result;
}

} // namespace zv
