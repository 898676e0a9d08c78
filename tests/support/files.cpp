/*
 * Test file helpers: writeFile makes the folders and replaces the content, and readFile returns a
 * marker instead of empty bytes for unreadable files.
 */
#include "support/files.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zv::test {

bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    // Without permissions, success rests on the file reporting no error after close.
    return permissions ? file.setPermissions(permissions) : file.error() == QFileDevice::NoError;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace zv::test
