#pragma once

#include "desktop/update_check.h"

namespace vx {

class AnalyticsService;
class ConfigLoader;
class PagePresence;

// What the update check asks of the running client: the page on screen, the configuration, the
// desktop's browser and analytics.
class ClientUpdateHost final : public UpdateHost
{
public:
    ClientUpdateHost(const PagePresence &pages, ConfigLoader &config, AnalyticsService &analytics)
        : m_pages(pages), m_config(config), m_analytics(analytics)
    {
    }

    bool pageOnScreen() const override;
    QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) override;
    void openLink(const QString &link, const QString &eventName) override;
    void logEvent(const QString &name) override;

private:
    const PagePresence &m_pages;
    ConfigLoader &m_config;
    AnalyticsService &m_analytics;
};

} // namespace vx
