#pragma once
#include <QString>
#include <QStringList>

namespace zv {

constexpr const char kHostName[] = "org.zorvane.host";
// The Chromium extension's ID follows from the public key in its manifest.
constexpr const char kChromiumExtensionId[] = "hpklbgbhlfojkhlebccaliijkabddhej";
constexpr const char kFirefoxExtensionId[] = "zorvane@zorvane.org";

// The host manifest files of one user, under home: Chromium's, Google
// Chrome's and Firefox's.
QStringList hostManifestPaths(const QString& home);

// The manifest text for one of those files, pointing at program and allowing
// only the Zorvane extension.
QByteArray hostManifest(const QString& manifestPath, const QString& program);

struct RegistrationResult {
    QStringList done;  // files written or removed
    QString error;     // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Writes every manifest (creating folders), each replaced atomically.
RegistrationResult registerHost(const QString& home, const QString& program);
// Removes the manifests that point at program; a missing one is no error,
// and one that points at another installation's host stays.
RegistrationResult unregisterHost(const QString& home, const QString& program);

} // namespace zv
