#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zv {

enum class RegType : quint32 { Sz = 1 };

// An open key of the current user's registry hive.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // Sets a value. For RegType::Sz the data is text in the system code page
    // and may end with its terminating zero. An empty name is the default value.
    // False when the hive could not be written.
    virtual bool setValue(const QString& name, RegType type, const QByteArray& data) = 0;
    virtual std::optional<QString> stringValue(const QString& name) const = 0;
    virtual void close() = 0;
};

// HKEY_CURRENT_USER. Key and value names compare without regard to case and
// keep the case first written. Paths use "\" between components.
class Registry {
public:
    virtual ~Registry() = default;
    // Opens a key, creating it and its missing parents. nullptr when the hive
    // cannot be written. className and access are kept for the call's shape.
    virtual std::unique_ptr<RegistryKey> createKey(const QString& path, const QString& className = QString(),
                                                   quint32 access = 0x2003F) = 0;
    // nullptr when the key does not exist.
    virtual std::unique_ptr<RegistryKey> openKey(const QString& path) const = 0;
    virtual QStringList subKeys(const QString& path) const = 0;
    // Removes a key with all its subkeys. True when it is gone afterwards.
    virtual bool deleteKey(const QString& path) = 0;

    // Creates the key and sets a string value: the text is kept in the system
    // code page, so a character the code page cannot hold fails the call
    // instead of storing a substitute. False when the hive could not be written.
    virtual bool setString(const QString& path, const QString& name, const QString& value) = 0;
    // A string value; std::nullopt when the key or the value does not exist.
    virtual std::optional<QString> readString(const QString& path, const QString& name) const = 0;
};

} // namespace zv
