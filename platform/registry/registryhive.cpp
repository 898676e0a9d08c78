#include "registryhive.h"

#include "regfile.h"
#include "zorvane/common/boundedread.h"
#include "zorvane/common/codepage.h"
#include "zorvane/common/replacementfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zv {

namespace {

// A file descriptor closed on scope exit.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

enum class ReadResult { Ok, Missing, Failed };

// A hive larger than this is no hive this program wrote.
constexpr qint64 maxHiveBytes = 64 * 1024 * 1024;

ReadResult readWhole(const QByteArray& path, QByteArray& out)
{
    // A symlinked hive is read through (and written through, below); a FIFO
    // or a device at its name is refused, not waited on.
    QString error;
    bool missing = false;
    const ReadOutcome read = readRegularFile(QFile::decodeName(path), maxHiveBytes, false, error, &missing);
    if (!read.ok())
        return missing ? ReadResult::Missing : ReadResult::Failed;
    out = read.data;
    return ReadResult::Ok;
}

// The hive's new content in one step (see ReplacementFile): a symlinked hive
// is written through to its target; a new hive is private to the user.
bool replaceFile(const QByteArray& target, const QByteArray& data)
{
    return replaceFileContent(QFile::decodeName(target), data, mode_t(0600));
}

class HiveKey : public RegistryKey {
public:
    HiveKey(const RegistryHive& hive, QString path) : m_hive(hive), m_path(std::move(path)) {}

    bool setValue(const QString& name, RegType type, const QByteArray& data) override
    {
        if (m_closed || type != RegType::Sz)
            return false;
        // The string ends at its terminating zero, if the caller sent one.
        const qsizetype nul = data.indexOf('\0');
        const QByteArray bytes = nul < 0 ? data : data.left(nul);
        auto text = codepage::decode(bytes);
        if (!text)
            return false;
        return m_hive.writeString(m_path, name, *text);
    }

    std::optional<QString> stringValue(const QString& name) const override
    {
        if (m_closed)
            return std::nullopt;
        return m_hive.readStringValue(m_path, name);
    }

    void close() override { m_closed = true; }

private:
    const RegistryHive& m_hive;
    QString m_path;
    bool m_closed = false;
};

} // namespace

RegistryHive::RegistryHive() : RegistryHive(defaultHivePath()) {}

RegistryHive::RegistryHive(QString hivePath) : m_path(std::move(hivePath)) {}

QString RegistryHive::defaultHivePath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QLatin1String("/.config");
    return base + QLatin1String("/zorvane/HKEY_CURRENT_USER.reg");
}

std::optional<reg::Document> RegistryHive::load(bool* damaged) const
{
    QByteArray bytes;
    switch (readWhole(QFile::encodeName(m_path), bytes)) {
    case ReadResult::Missing:
        if (damaged)
            *damaged = false;
        return reg::Document();
    case ReadResult::Failed:
        return std::nullopt;
    case ReadResult::Ok:
        break;
    }
    return reg::Document::parse(bytes, damaged);
}

bool RegistryHive::update(const std::function<Change(reg::Document&)>& change) const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    const QByteArray hive = QFile::encodeName(m_path);
    const QByteArray lockName = hive + ".lock";
    Fd lock(::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid())
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    // The lock is released when the descriptor closes.

    bool damaged = false;
    auto doc = load(&damaged);
    if (!doc)
        return false; // never overwrite a hive we could not read
    switch (change(*doc)) {
    case Change::Failed:
        return false;
    case Change::None:
        return true;
    case Change::Changed:
        break;
    }
    if (damaged) {
        // The rewrite keeps only what could be read: keep the damaged file
        // beside it so nothing is lost for good.
        QByteArray original;
        if (readWhole(hive, original) == ReadResult::Ok)
            replaceFile(hive + ".damaged", original);
    }
    return replaceFile(hive, doc->serialize());
}

std::unique_ptr<RegistryKey> RegistryHive::createKey(const QString& path, const QString& className, quint32 access)
{
    Q_UNUSED(className);
    Q_UNUSED(access);
    if (!reg::normalizePath(path))
        return nullptr;
    QString canonical;
    const bool ok = update([&](reg::Document& doc) {
        if (const reg::Key* existing = doc.findKey(path)) {
            canonical = doc.pathOf(*existing);
            return Change::None;
        }
        reg::Key* key = doc.ensureKey(path);
        if (!key)
            return Change::Failed;
        canonical = doc.pathOf(*key);
        return Change::Changed;
    });
    if (!ok)
        return nullptr;
    return std::make_unique<HiveKey>(*this, canonical);
}

std::unique_ptr<RegistryKey> RegistryHive::openKey(const QString& path) const
{
    auto doc = load();
    if (!doc)
        return nullptr;
    const reg::Key* key = doc->findKey(path);
    if (!key)
        return nullptr;
    return std::make_unique<HiveKey>(*this, doc->pathOf(*key));
}

QStringList RegistryHive::subKeys(const QString& path) const
{
    auto doc = load();
    return doc ? doc->subKeyNames(path) : QStringList();
}

bool RegistryHive::deleteKey(const QString& path)
{
    auto norm = reg::normalizePath(path);
    if (!norm || norm->isEmpty())
        return false;
    return update([&](reg::Document& doc) { return doc.removeKey(path) ? Change::Changed : Change::None; });
}

bool RegistryHive::setString(const QString& path, const QString& name, const QString& value)
{
    // The value goes through the code page as it would through a key, so a
    // character the code page cannot hold fails here too.
    if (!codepage::canEncode(value))
        return false;
    const qsizetype nul = value.indexOf(QChar(0));
    return writeString(path, name, nul < 0 ? value : value.left(nul));
}

std::optional<QString> RegistryHive::readString(const QString& path, const QString& name) const
{
    return readStringValue(path, name);
}

bool RegistryHive::writeString(const QString& keyPath, const QString& name, const QString& value) const
{
    if (!reg::isValidValueName(name))
        return false;
    return update([&](reg::Document& doc) {
        // A key another process deleted meanwhile is created again.
        reg::Key* key = doc.ensureKey(keyPath);
        if (!key)
            return Change::Failed;
        return reg::Document::setString(*key, name, value) ? Change::Changed : Change::None;
    });
}

std::optional<QString> RegistryHive::readStringValue(const QString& keyPath, const QString& name) const
{
    auto doc = load();
    if (!doc)
        return std::nullopt;
    const reg::Key* key = doc->findKey(keyPath);
    if (!key)
        return std::nullopt;
    const reg::Value* value = reg::Document::findValue(*key, name);
    if (!value || !value->isString)
        return std::nullopt;
    return value->data;
}

} // namespace zv
