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
    QStringList done;          // files written or removed
    QStringList replacedLinks; // of those written, the ones that were a symbolic link before
    QString error;             // empty on success
    bool ok() const { return error.isEmpty(); }
};

// Both refuse a home that is not an existing folder named by an absolute
// path, and follow no symbolic link below it: a link in place of one of the
// folders they make or use is refused with a message.

// Writes every manifest (creating folders, mode 0700), each replaced
// atomically by a rename: a symbolic link at a manifest's name is replaced
// itself, and what it pointed at stays untouched.
RegistrationResult registerHost(const QString& home, const QString& program);
// Removes the manifests that point at program; a missing one is no error,
// one that points at another installation's host stays, and so does a
// symbolic link at a manifest's name (it is neither followed nor removed).
RegistrationResult unregisterHost(const QString& home, const QString& program);

} // namespace zv
