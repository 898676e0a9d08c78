#pragma once
#include <QString>
#include <optional>

namespace zv {

// Per-user application settings (GetSetting / SaveSetting). The application
// name matches without regard to case.
class Settings {
public:
    virtual ~Settings() = default;
    virtual std::optional<QString> readSetting(const QString& app, const QString& section, const QString& key) const = 0;
    // False when the store could not be written.
    virtual bool saveSetting(const QString& app, const QString& section, const QString& key, const QString& value) = 0;

    QString getSetting(const QString& app, const QString& section, const QString& key,
                       const QString& defaultValue = QString()) const
    {
        return readSetting(app, section, key).value_or(defaultValue);
    }
};

} // namespace zv
