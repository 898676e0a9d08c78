#pragma once
// Helpers of the browser tests: a private hive, the test automation server,
// menu entries and pages.
#include "browser/menuextensions.h"
#include "platform/registry/registryhive.h"
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QStringList>
#include <QTemporaryDir>

namespace zv::test {

// Points XDG_CONFIG_HOME into dir (so the hive is private to the test and to
// the processes it starts) and returns the hive.
inline QString usePrivateHive(const QTemporaryDir& dir)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    return RegistryHive::defaultHivePath();
}

// Registers the test server library in the current hive through its own
// DllRegisterServer, as the registration tool does.
inline bool registerRecorder()
{
    QLibrary library(QStringLiteral(ZV_TEST_RECORDER));
    auto reg = reinterpret_cast<int (*)()>(library.resolve("DllRegisterServer"));
    return reg && reg() == 0;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool addMenuEntry(Registry& registry, const QString& name, const QString& page)
{
    return registry.setString(QString::fromLatin1(menuExtKeyPath) + QLatin1Char('\\') + name, QString(), page);
}

// The lines Record wrote so far.
inline QStringList recorded(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace zv::test
