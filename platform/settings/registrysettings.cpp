/*
 * Turns an application, section and key into a registry key path and a value name, then hands the
 * read or the write to the Registry given at construction. Any empty name is refused before the
 * registry is touched.
 */
#include "registrysettings.h"

namespace zv {

namespace {

bool validNames(const QString& app, const QString& section, const QString& key)
{
    return !app.isEmpty() && !section.isEmpty() && !key.isEmpty();
}

} // namespace

QString RegistrySettings::sectionKey(const QString& app, const QString& section)
{
    // For example, sectionKey("Game", "Scores") gives "Software\VB and VBA Program
    // Settings\Game\Scores".
    return QStringLiteral("Software\\VB and VBA Program Settings\\") + app + QLatin1Char('\\') + section;
}

std::optional<QString> RegistrySettings::readSetting(const QString& app, const QString& section, const QString& key) const
{
    if (!validNames(app, section, key))
        return std::nullopt;
    return m_registry.readString(sectionKey(app, section), key);
}

bool RegistrySettings::saveSetting(const QString& app, const QString& section, const QString& key, const QString& value)
{
    if (!validNames(app, section, key))
        return false;
    return m_registry.setString(sectionKey(app, section), key, value);
}

} // namespace zv
