#include "hostregistration.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "zorvane/common/fileroutines.h"
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace zv {

namespace {

QString manifestName()
{
    return QLatin1String(kHostName) + QStringLiteral(".json");
}

// A user's (~/.mozilla/...) or the system's (/usr/lib/mozilla/...).
bool isFirefoxManifest(const QString& path)
{
    return path.contains(QLatin1String("/.mozilla/")) || path.contains(QLatin1String("/mozilla/native-messaging-hosts/"));
}

} // namespace

QStringList hostManifestPaths(const QString& home)
{
    const QDir dir(home);
    return {dir.filePath(QStringLiteral(".config/chromium/NativeMessagingHosts/") + manifestName()),
            dir.filePath(QStringLiteral(".config/google-chrome/NativeMessagingHosts/") + manifestName()),
            dir.filePath(QStringLiteral(".mozilla/native-messaging-hosts/") + manifestName())};
}

QByteArray hostManifest(const QString& manifestPath, const QString& program)
{
    QJsonObject manifest{
        {QStringLiteral("name"), QLatin1String(kHostName)},
        {QStringLiteral("description"), QStringLiteral("Zorvane: lists the Flash movies of a page")},
        {QStringLiteral("path"), program},
        {QStringLiteral("type"), QStringLiteral("stdio")},
    };
    if (isFirefoxManifest(manifestPath))
        manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{QLatin1String(kFirefoxExtensionId)});
    else
        manifest.insert(QStringLiteral("allowed_origins"),
                        QJsonArray{QStringLiteral("chrome-extension://%1/").arg(QLatin1String(kChromiumExtensionId))});
    return QJsonDocument(manifest).toJson(QJsonDocument::Indented);
}

namespace {

// A folder held open, so that what is done in it happens there and not
// wherever a link renamed into its path later points.
class FolderFd {
public:
    explicit FolderFd(int fd = -1) : m_fd(fd) {}
    FolderFd(FolderFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FolderFd& operator=(FolderFd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~FolderFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// HOME must name an existing folder by an absolute path; links in that path
// are the user's own and are followed. Empty when it does.
QString homeProblem(const QString& home)
{
    if (home.isEmpty())
        return QStringLiteral("HOME is not set: there is no user folder to register in");
    if (!home.startsWith(u'/'))
        return QStringLiteral("HOME (%1) is not an absolute path").arg(home);
    struct stat info;
    if (::stat(QFile::encodeName(home).constData(), &info) != 0)
        return QStringLiteral("HOME (%1): %2").arg(home, systemError(errno));
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("HOME (%1) is not a folder").arg(home);
    return QString();
}

// Opens the folder relative below home one name at a time, following no
// symbolic link on the way (a link is refused with error set), and with
// create makes the names that are missing.
FolderFd openBelowHome(const QString& home, const QString& relative, bool create, QString& error)
{
    FolderFd folder(::open(QFile::encodeName(home).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen()) {
        error = QStringLiteral("%1: %2").arg(home, systemError(errno));
        return FolderFd();
    }
    QString path = home;
    for (const QString& name : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + name;
        const QByteArray encoded = QFile::encodeName(name);
        int fd = ::openat(folder.fd(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(folder.fd(), encoded.constData(), 0700) != 0 && errno != EEXIST) {
                error = QStringLiteral("%1: the folder cannot be made: %2").arg(path, systemError(errno));
                return FolderFd();
            }
            fd = ::openat(folder.fd(), encoded.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            const int why = errno;
            struct stat info;
            if ((why == ELOOP || why == ENOTDIR) && ::fstatat(folder.fd(), encoded.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISLNK(info.st_mode))
                error = QStringLiteral("%1 is a symbolic link: zorvane-host writes and removes nothing through one").arg(path);
            else if (why == ENOENT && !create)
                error.clear(); // nothing there, nothing to do
            else
                error = QStringLiteral("%1: %2").arg(path, systemError(why));
            return FolderFd();
        }
        folder = FolderFd(fd);
    }
    return folder;
}

bool isSymbolicLink(int folder, const QByteArray& name)
{
    struct stat info;
    return ::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

// Writes bytes as name in folder: a new file beside it, renamed over the name
// at once. Whatever was at the name (a symbolic link too) is replaced, and
// nothing a link points at is touched. Empty on success.
QString replaceFile(int folder, const QString& name, const QByteArray& bytes)
{
    const QByteArray target = QFile::encodeName(name);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = target + ".new-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(attempt);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return systemError(errno);
    const bool written = writeWhole(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        ::unlinkat(folder, temporary.constData(), 0);
        return systemError(written ? errno : writeError);
    }
    if (::renameat(folder, temporary.constData(), folder, target.constData()) != 0) {
        const int why = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        return systemError(why);
    }
    return QString();
}

// The manifest in folder as a regular file's text (links and anything over
// 64 KiB are not read); nullopt when it is not one.
std::optional<QByteArray> readManifest(int folder, const QString& name)
{
    const int fd = ::openat(folder, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    std::optional<QByteArray> text;
    constexpr qsizetype limit = 64 * 1024;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= limit) {
        QByteArray data(limit + 1, Qt::Uninitialized);
        qsizetype done = 0;
        for (;;) {
            const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
            if (done == data.size())
                break;
        }
        if (done <= limit)
            text = data.left(done);
    }
    ::close(fd);
    return text;
}

} // namespace

RegistrationResult registerHost(const QString& home, const QString& program)
{
    RegistrationResult result;
    result.error = homeProblem(home);
    if (!result.ok())
        return result;
    const QString absoluteProgram = QFileInfo(program).absoluteFilePath();
    for (const QString& path : hostManifestPaths(home)) {
        const QFileInfo manifest(path);
        const FolderFd folder = openBelowHome(home, QDir(home).relativeFilePath(manifest.path()), true, result.error);
        if (!folder.isOpen())
            return result;
        const bool wasLink = isSymbolicLink(folder.fd(), QFile::encodeName(manifest.fileName()));
        const QString problem = replaceFile(folder.fd(), manifest.fileName(), hostManifest(path, absoluteProgram));
        if (!problem.isEmpty()) {
            result.error = QStringLiteral("%1: %2").arg(path, problem);
            return result;
        }
        result.done << path;
        if (wasLink)
            result.replacedLinks << path;
    }
    return result;
}

RegistrationResult unregisterHost(const QString& home, const QString& program)
{
    RegistrationResult result;
    result.error = homeProblem(home);
    if (!result.ok())
        return result;
    const QString ours = QFileInfo(program).absoluteFilePath();
    for (const QString& path : hostManifestPaths(home)) {
        const QFileInfo manifest(path);
        const FolderFd folder = openBelowHome(home, QDir(home).relativeFilePath(manifest.path()), false, result.error);
        if (!folder.isOpen()) {
            if (!result.ok())
                return result;
            continue; // no such folder: nothing registered there
        }
        // A link at the name is never ours to follow or remove.
        const std::optional<QByteArray> text = readManifest(folder.fd(), manifest.fileName());
        if (!text)
            continue;
        const QString registered = QJsonDocument::fromJson(*text).object().value(QStringLiteral("path")).toString();
        if (registered != ours)
            continue;
        if (::unlinkat(folder.fd(), QFile::encodeName(manifest.fileName()).constData(), 0) != 0 && errno != ENOENT) {
            result.error = QStringLiteral("%1: %2").arg(path, systemError(errno));
            return result;
        }
        result.done << path;
    }
    return result;
}

} // namespace zv
