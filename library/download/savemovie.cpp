#include "library/download/savemovie.h"
#include "library/download/sha256.h"

#include "zorvane/common/paths.h"
#include "zorvane/common/replacementfile.h"
#include "zorvane/common/text.h"
#include "zorvane/platform/transfer.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace zv {

namespace {

// The movie's way to its file: refuses to grow past the limit or to fill the
// disk, so an endless answer ends in a failure, not in a full disk.
class MovieSink : public QIODevice {
public:
    MovieSink(QIODevice& file, const QString& folder, const MovieLimits& limits, Sha256* hash)
        : m_file(file), m_folder(QFile::encodeName(folder)), m_limits(limits), m_hash(hash)
    {
        if (const auto* onDisk = qobject_cast<QFileDevice*>(&file))
            m_fd = onDisk->handle();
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
        if (m_hash)
            m_hash->add(data, size);
        m_written += size;
        startWriteback();
        return size;
    }

private:
    static constexpr qint64 spaceCheckStep = 1024 * 1024;
    static constexpr qint64 writebackStep = 8 * 1024 * 1024;

    // Hands what is written to the disk a few MiB at a time, without waiting
    // for it: the sync before the movie gets its name then waits for the
    // last piece only, not for the whole movie at once.
    void startWriteback()
    {
        if (m_fd < 0 || m_written - m_writebackFrom < writebackStep)
            return;
        ::sync_file_range(m_fd, m_writebackFrom, m_written - m_writebackFrom, SYNC_FILE_RANGE_WRITE);
        m_writebackFrom = m_written;
    }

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
    int m_fd = -1;
    QByteArray m_folder;
    MovieLimits m_limits;
    Sha256* m_hash;
    qint64 m_written = 0;
    qint64 m_writebackFrom = 0;
    qint64 m_nextSpaceCheck = 0;
};

// Fetches into file (already open); the outcome, with the file not yet put
// in place.
SaveResult fetchInto(Transfer& transfer, const QString& address, ReplacementFile& file, const QString& folder,
                     const MovieLimits& limits, const SaveExtras& extras)
{
    SaveResult result;
    std::optional<Sha256> hash;
    if (extras.sha256)
        hash.emplace();
    MovieSink sink(file.device(), folder, limits, hash ? &*hash : nullptr);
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
    if (hash)
        result.sha256 = hash->hexResult();
    return result;
}

} // namespace

QString movieTargetPath(const QString& directory, const QString& fileName)
{
    return folderFile(directory, fileName);
}

SaveResult saveMovie(Transfer& transfer, const QString& address, const QString& targetPath, const MovieLimits& limits,
                     const SaveExtras& extras)
{
    SaveResult result;
    ReplacementFile file(targetPath);
    if (!file.open()) {
        result.error = file.errorString();
        return result;
    }
    result = fetchInto(transfer, address, file, QFileInfo(file.resolvedTarget()).path(), limits, extras);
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

// Puts the fetched movie (result: Saved) under fileName in directory or the
// first free numbered name, starting after those this run already took.
SaveResult nameNewMovie(ReplacementFile& file, SaveResult result, const QString& directory, const QString& fileName,
                        TakenNames* taken)
{
    // Far more numbers than any folder holds copies of one movie.
    constexpr int lastNumber = 10000;
    for (int number = taken ? taken->firstFree(fileName) : 1; number <= lastNumber; ++number) {
        const QString path = movieTargetPath(directory, numberedFileName(fileName, number));
        switch (file.commitNew(path)) {
        case ReplacementFile::NewFile::Made:
            if (taken)
                taken->took(fileName, number);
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

SaveResult saveNewMovie(Transfer& transfer, const QString& address, const QString& directory, const QString& fileName,
                        const MovieLimits& limits, const SaveExtras& extras)
{
    SaveResult result;
    ReplacementFile file(movieTargetPath(directory, fileName));
    file.newFileOnly();
    if (!file.open()) {
        result.error = file.errorString();
        return result;
    }
    result = fetchInto(transfer, address, file, directory, limits, extras);
    if (result.outcome != SaveOutcome::Saved)
        return result;
    return nameNewMovie(file, result, directory, fileName, extras.taken);
}

int TakenNames::firstFree(const QString& fileName) const
{
    const QMutexLocker lock(&m_mutex);
    return m_next.value(fileName, 1);
}

void TakenNames::took(const QString& fileName, int number)
{
    const QMutexLocker lock(&m_mutex);
    int& next = m_next[fileName];
    next = std::max(next, number + 1);
}

struct NewMovieGroup::Pending {
    std::unique_ptr<ReplacementFile> file;
    QString fileName;
    SaveResult result;
};

NewMovieGroup::NewMovieGroup(const QString& directory, TakenNames* taken) : m_directory(directory), m_taken(taken) {}

NewMovieGroup::~NewMovieGroup() = default;

int NewMovieGroup::add(Transfer& transfer, const QString& address, const QString& fileName, const MovieLimits& limits,
                       const SaveExtras& extras)
{
    Pending pending;
    pending.fileName = fileName;
    pending.file = std::make_unique<ReplacementFile>(movieTargetPath(m_directory, fileName));
    pending.file->newFileOnly();
    if (!pending.file->open()) {
        pending.result.error = pending.file->errorString();
        pending.file.reset();
    } else {
        pending.result = fetchInto(transfer, address, *pending.file, m_directory, limits, extras);
        if (pending.result.outcome != SaveOutcome::Saved)
            pending.file.reset(); // nothing to keep: the unnamed file goes
        else
            m_bytes += pending.result.bytes;
    }
    m_pending.push_back(std::move(pending));
    return int(m_pending.size()) - 1;
}

int NewMovieGroup::size() const
{
    return int(m_pending.size());
}

std::vector<SaveResult> NewMovieGroup::finish()
{
    std::vector<Pending> pending;
    pending.swap(m_pending);
    m_bytes = 0;
    int held = 0;
    for (const Pending& movie : pending)
        held += movie.file ? 1 : 0;
    // Two or more movies: one sync of the file system writes all their
    // bodies (and whatever else is waiting there) where one fsync each would
    // wait for the disk once per movie. One movie syncs alone.
    int folder = held > 1 ? ::open(QFile::encodeName(m_directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (folder >= 0 && ::syncfs(folder) != 0) {
        // Each movie is then synced on its own, as saveNewMovie does.
        ::close(folder);
        folder = -1;
    }
    std::vector<SaveResult> results;
    results.reserve(pending.size());
    for (Pending& movie : pending) {
        if (movie.file) {
            if (folder >= 0)
                movie.file->leaveSyncToCaller();
            movie.result = nameNewMovie(*movie.file, movie.result, m_directory, movie.fileName, m_taken);
        }
        results.push_back(std::move(movie.result));
    }
    if (folder >= 0) {
        // The names, in one sync of the folder.
        ::fsync(folder);
        ::close(folder);
    }
    return results;
}

} // namespace zv
