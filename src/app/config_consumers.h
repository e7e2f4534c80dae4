#pragma once

#include "config/config_loader.h"

namespace vx {

class AnalyticsService;
class ConfigValues;
class HostState;
class InternetVerifier;
class LocalNotifications;
class NodeService;
class SecureValues;
class Telemetry;
class MenuModel;
class AdsModel;
class TourFeed;

// What an applied configuration changes in every kind of run: the saved hub lists, the analytics
// session time-out, the telemetry switches and agent, and the planned notifications. A run adds
// what it alone has (the internet check, the region names).
class ProcessConfigConsumers : public ConfigConsumers
{
public:
    ProcessConfigConsumers(HostState &hosts, LocalNotifications &notifications, AnalyticsService &analytics,
                           SecureValues &secure, Telemetry &telemetry, const ConfigValues &config)
        : m_hosts(hosts), m_notifications(notifications), m_analytics(analytics), m_secure(secure), m_telemetry(telemetry),
          m_config(config)
    {
    }

    void applyHubLists() override;
    void applySessionTimeout() override;
    void setTelemetryLogEvents(const QVariantMap &events) override;
    void initTelemetryAgent(const QString &token) override;
    QCoro::Task<> scheduleConfiguredNotifications() override;
    // Runs without pages have no menus, no adverts and no tours.
    void buildHomeMenus() override {}
    void reloadAdverts(const QString &) override {}
    void loadTours() override {}

private:
    HostState &m_hosts;
    LocalNotifications &m_notifications;
    AnalyticsService &m_analytics;
    SecureValues &m_secure;
    Telemetry &m_telemetry;

protected:
    const ConfigValues &m_config;
};

// The client's: besides, the internet check's settings, the region names of a new language and
// the configured menus.
class ClientConfigConsumers final : public ProcessConfigConsumers
{
public:
    ClientConfigConsumers(HostState &hosts, LocalNotifications &notifications, AnalyticsService &analytics,
                          SecureValues &secure, Telemetry &telemetry, const ConfigValues &config, NodeService &nodes,
                          InternetVerifier &internet, MenuModel &menus, AdsModel &ads, TourFeed &tours)
        : ProcessConfigConsumers(hosts, notifications, analytics, secure, telemetry, config), m_nodes(nodes),
          m_internet(internet), m_menus(menus), m_ads(ads), m_tours(tours)
    {
    }
    void applyInternetTestConfig() override;
    void refreshRegionNames(const QString &lang) override;
    void buildHomeMenus() override;
    void reloadAdverts(const QString &lang) override;
    void loadTours() override;

private:
    NodeService &m_nodes;
    InternetVerifier &m_internet;
    MenuModel &m_menus;
    AdsModel &m_ads;
    TourFeed &m_tours;
};

} // namespace vx
