/*
 * Joins the interfaces that the web pages' code calls to the application's services, so that code
 * depends on the interfaces alone. Each adapter holds only references to its services and passes
 * calls straight through. It owns none of them, so they must outlive the adapter.
 */
#pragma once

#include "screens/web/web_ports.h"
#include "content/content_feeds.h"

namespace vx {

class ActionDispatcher;
class AnalyticsService;
class ApiClient;
class PreferenceStore;

// The feeds from the API client.
class ApiContentFeedSource final : public ContentFeedSource
{
public:
    explicit ApiContentFeedSource(ApiClient &api) : m_api(api) {}
    // The language is taken by value so that it can be moved on into the client's call.
    QCoro::Task<QList<QJsonObject>> fetchFaqFeed(QString language) override;
    QCoro::Task<QList<QJsonObject>> fetchTopSitesFeed(QString language) override;

private:
    ApiClient &m_api;
};

// Backend links open as outside text: web and mail links, routes and allow-listed actions only.
class DispatcherContentLinks final : public ContentLinks
{
public:
    explicit DispatcherContentLinks(ActionDispatcher &actions) : m_actions(actions) {}
    QCoro::Task<bool> canOpenLink(QString link) override;
    void openLinkOrRoute(const QString &link, const QString &event, const QVariantMap &extra) override;

private:
    ActionDispatcher &m_actions;
};

// Puts two services behind one interface: the two flags go to the preference store, the events to
// analytics.
class PreferenceSitesSettings final : public SitesSettings
{
public:
    PreferenceSitesSettings(PreferenceStore &preferences, AnalyticsService &analytics)
        : m_preferences(preferences), m_analytics(analytics)
    {
    }
    bool showSitesOnConnect() const override;
    void setShowSitesOnConnect(bool show) override;
    bool sitesStayOpen() const override;
    void setSitesStayOpen(bool stay) override;
    void logEvent(const QString &name, const QVariantMap &parameters) override;

private:
    PreferenceStore &m_preferences;
    AnalyticsService &m_analytics;
};

} // namespace vx
