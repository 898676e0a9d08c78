#pragma once
#include "zorvane/platform/registry.h"
#include "zorvane/platform/settings.h"

namespace zv {

// Application settings kept in the registry under
// "Software\VB and VBA Program Settings\<application>\<section>", one string
// value per key. Names compare without regard to case, as registry names do.
class RegistrySettings : public Settings {
public:
    explicit RegistrySettings(Registry& registry) : m_registry(registry) {}

    static QString sectionKey(const QString& app, const QString& section);

    // std::nullopt when the setting is absent (or a name is empty).
    std::optional<QString> readSetting(const QString& app, const QString& section, const QString& key) const override;
    // False when a name is empty or the registry could not be written.
    bool saveSetting(const QString& app, const QString& section, const QString& key, const QString& value) override;

private:
    Registry& m_registry;
};

} // namespace zv
