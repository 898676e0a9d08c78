/*
 * Builds the ports a library window gets from the fixture's members.
 */
#include "support/windowfixture.h"

namespace zv::test {

WindowFixture::WindowFixture()
{
    useHive(dir.filePath(QStringLiteral("hive.reg")));
}

WindowPorts WindowFixture::ports(Desktop& otherDesktop)
{
    return WindowPorts{*settings, messages, clock, folders, otherDesktop, transfer};
}

void WindowFixture::useHive(const QString& path)
{
    // The old settings go before the hive they refer to is replaced.
    settings.reset();
    hive = std::make_unique<RegistryHive>(path);
    settings = std::make_unique<RegistrySettings>(*hive);
}

} // namespace zv::test
