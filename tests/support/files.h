#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace zv::test {

// Writes bytes to path, making its folder first and replacing what was
// there; with permissions, sets them afterwards. False when any step fails.
bool writeFile(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions = {});

// The file's bytes; "<missing>" when it cannot be read, so that a missing
// file never compares equal to an expected (even empty) content.
QByteArray readFile(const QString& path);

} // namespace zv::test
