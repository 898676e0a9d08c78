#pragma once
#include "zorvane/platform/registry.h"

#include <functional>

namespace zv {

namespace reg { class Document; }

// HKEY_CURRENT_USER kept in a hive file in the text format of a .reg export.
// The object holds no copy of the hive: every call reads the file, so other
// processes' writes are seen at once. Every write re-reads the file under an
// advisory lock (flock on "<hive>.lock"), applies the change, writes a
// temporary file, syncs it and renames it over the hive, so two processes
// never lose each other's keys and a crash never leaves half a hive.
class RegistryHive : public Registry {
public:
    // The user's hive, defaultHivePath().
    RegistryHive();
    explicit RegistryHive(QString hivePath);

    // $XDG_CONFIG_HOME/zorvane/HKEY_CURRENT_USER.reg; $HOME/.config when
    // XDG_CONFIG_HOME is unset or not absolute. Read at each call.
    static QString defaultHivePath();
    QString hivePath() const { return m_path; }

    // The keys handed out refer to this object and must not outlive it.
    std::unique_ptr<RegistryKey> createKey(const QString& path, const QString& className = QString(),
                                           quint32 access = 0x2003F) override;
    std::unique_ptr<RegistryKey> openKey(const QString& path) const override;
    QStringList subKeys(const QString& path) const override;
    bool deleteKey(const QString& path) override;
    // Creates the key and sets the value in one locked write. False when the
    // value cannot be held by the system code page or the hive is unwritable.
    bool setString(const QString& path, const QString& name, const QString& value) override;
    std::optional<QString> readString(const QString& path, const QString& name) const override;

    // Used by the keys this hive hands out.
    bool writeString(const QString& keyPath, const QString& name, const QString& value) const;
    std::optional<QString> readStringValue(const QString& keyPath, const QString& name) const;

private:
    enum class Change { None, Changed, Failed };
    // Runs change on the current hive under the lock and stores the result
    // when it changed. False when the hive could not be read or written.
    bool update(const std::function<Change(reg::Document&)>& change) const;
    // The hive as it is now; std::nullopt when it exists but cannot be read.
    std::optional<reg::Document> load(bool* damaged = nullptr) const;

    QString m_path;
};

} // namespace zv
