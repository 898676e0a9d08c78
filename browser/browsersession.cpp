/*
 * Builds the parts a browser process shares across its windows and opens windows from them.
 * showWindow points each window's environment at the session's hive, message boxes and automation,
 * and registers the window with the bus service before it navigates, shows and activates it.
 */
#include "browsersession.h"
#include "platform/browser/ruffleassets.h"
#include "browserobjects.h"
#include <QCoreApplication>
#include <QDBusConnection>
#include <QWebEngineProfile>
#include <cstdio>

namespace zv {

namespace {

QWebEngineProfile* playerProfile(const QString& name)
{
    auto* profile = new QWebEngineProfile(QCoreApplication::instance());
    QString playerError;
    // A failed preparation is only reported; the profile is still returned and used, without the
    // player.
    if (!preparePlayerProfile(profile, &playerError))
        std::fprintf(stderr, "%s: Flash content will not play: %s\n", qPrintable(name), qPrintable(playerError));
    return profile;
}

} // namespace

BrowserSession::BrowserSession(const QString& program, const QString& name)
    : m_automation(program), m_profile(playerProfile(name)),
      m_service(QDBusConnection::sessionBus(), [this](QWidget* window) { return m_desktop.handleFor(window); })
{
    m_service.setFullName(program);
}

BrowserMainWindow* BrowserSession::showWindow(const QUrl& url, std::function<void(const QUrl&)> openWindow)
{
    BrowserEnvironment env;
    env.registry = &m_registry;
    env.messages = &m_messages;
    env.objects = browserObjectFactory(m_registry, m_automation);
    env.profile = m_profile;
    env.openWindow = std::move(openWindow);
    auto* window = new BrowserMainWindow(env);
    m_service.addWindow(window);
    window->navigate(url);
    window->show();
    window->activateWindow();
    return window;
}

} // namespace zv
