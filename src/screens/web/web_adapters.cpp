/*
 * Carries out the web pages' feed, link and settings calls by passing them on to the API client,
 * action dispatcher, preference store and analytics, with no state or error handling of its own.
 */
#include "screens/web/web_adapters.h"

#include "ui/action_dispatcher.h"
#include "api/api_client.h"
#include "core/async.h"
#include "core/storage_keys.h"
#include "platform/analytics_service.h"
#include "platform/preference_store.h"

namespace vx {

QCoro::Task<QList<QJsonObject>> ApiContentFeedSource::fetchFaqFeed(QString language)
{
    return m_api.fetchFaqFeed(std::move(language));
}

QCoro::Task<QList<QJsonObject>> ApiContentFeedSource::fetchTopSitesFeed(QString language)
{
    return m_api.fetchTopSitesFeed(std::move(language));
}

QCoro::Task<bool> DispatcherContentLinks::canOpenLink(QString link)
{
    // Uses the same outside origin as openLinkOrRoute, so a link is checked and opened as coming
    // from the same place.
    return m_actions.canOpenLink(std::move(link), false, LinkOrigin::Outside);
}

void DispatcherContentLinks::openLinkOrRoute(const QString &link, const QString &event, const QVariantMap &extra)
{
    LinkOptions options;
    options.origin = LinkOrigin::Outside;
    options.eventName = event;
    options.extraParams = extra;
    // Detached because the interface returns nothing: the caller goes on before the link has
    // opened and gets no result.
    startDetached(m_actions.openLinkOrRoute(link, std::move(options)));
}

bool PreferenceSitesSettings::showSitesOnConnect() const
{
    return m_preferences.value(pref::showSitesOnConnect);
}

void PreferenceSitesSettings::setShowSitesOnConnect(bool show)
{
    // The setter returns without waiting for the store, so a caller can't take its return as proof
    // that the value is saved.
    startDetached(m_preferences.set(pref::showSitesOnConnect, show));
}

bool PreferenceSitesSettings::sitesStayOpen() const
{
    return m_preferences.value(pref::sitesStayOpen);
}

void PreferenceSitesSettings::setSitesStayOpen(bool stay)
{
    startDetached(m_preferences.set(pref::sitesStayOpen, stay));
}

void PreferenceSitesSettings::logEvent(const QString &name, const QVariantMap &parameters)
{
    m_analytics.logEvent(name, parameters);
}

} // namespace vx
