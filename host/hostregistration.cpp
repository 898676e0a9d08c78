#include "hostregistration.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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

RegistrationResult registerHost(const QString& home, const QString& program)
{
    RegistrationResult result;
    const QString absoluteProgram = QFileInfo(program).absoluteFilePath();
    for (const QString& path : hostManifestPaths(home)) {
        if (!QDir().mkpath(QFileInfo(path).path())) {
            result.error = QStringLiteral("%1: the folder cannot be made").arg(QFileInfo(path).path());
            return result;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(hostManifest(path, absoluteProgram)) < 0 || !file.commit()) {
            result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return result;
        }
        result.done << path;
    }
    return result;
}

RegistrationResult unregisterHost(const QString& home, const QString& program)
{
    RegistrationResult result;
    const QString ours = QFileInfo(program).absoluteFilePath();
    for (const QString& path : hostManifestPaths(home)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString registered =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("path")).toString();
        file.close();
        if (registered != ours)
            continue;
        if (!file.remove()) {
            result.error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return result;
        }
        result.done << path;
    }
    return result;
}

} // namespace zv
