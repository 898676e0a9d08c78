#include "tools/aria2rpc/aria2secret.h"
#include <QFile>

namespace zv::aria2 {

namespace {

// A secret is never longer than this; a larger file is not a secret file.
constexpr qint64 maxSecretFileBytes = 4096;

std::optional<QString> readSecretFile(const QString& path, const QString& fileOption, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read %2: %3").arg(fileOption, path, file.errorString());
        return std::nullopt;
    }
    QByteArray bytes = file.read(maxSecretFileBytes + 1);
    if (bytes.size() > maxSecretFileBytes) {
        error = QStringLiteral("%1: %2 is too large for a secret").arg(fileOption, path);
        return std::nullopt;
    }
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace

std::optional<QString> chooseSecret(const std::optional<QString>& value, const std::optional<QString>& file,
                                    const QString& fileOption, QString& error)
{
    QString secret;
    if (value) {
        secret = *value;
    } else if (file) {
        const std::optional<QString> read = readSecretFile(*file, fileOption, error);
        if (!read)
            return std::nullopt;
        secret = *read;
    } else {
        secret = qEnvironmentVariable(secretVariable);
    }
    // aria2 takes its secret from a configuration line: a line break would
    // start a line of its own there.
    if (secret.contains(QLatin1Char('\n')) || secret.contains(QLatin1Char('\r'))) {
        error = QStringLiteral("the secret cannot hold a line break");
        return std::nullopt;
    }
    return secret;
}

} // namespace zv::aria2
