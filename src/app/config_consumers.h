#pragma once

#include "config/config_loader.h"

namespace vx {

class AnalyticsService;
class HostState;
class LocalNotifications;
class SecureValues;
class Telemetry;

// What an applied configuration changes in every kind of run: the saved hub lists, the analytics
// session time-out, the telemetry switches and agent, and the planned notifications. A run adds
// what it alone has (the internet check, the region names).
class ProcessConfigConsumers : public ConfigConsumers
{
public:
    ProcessConfigConsumers(HostState &hosts, LocalNotifications &notifications, AnalyticsService &analytics,
                           SecureValues &secure, Telemetry &telemetry)
        : m_hosts(hosts), m_notifications(notifications), m_analytics(analytics), m_secure(secure), m_telemetry(telemetry)
    {
    }

    void applyHubLists() override;
    void applySessionTimeout() override;
    void setTelemetryLogEvents(const QVariantMap &events) override;
    void initTelemetryAgent(const QString &token) override;
    QCoro::Task<> scheduleConfiguredNotifications() override;

private:
    HostState &m_hosts;
    LocalNotifications &m_notifications;
    AnalyticsService &m_analytics;
    SecureValues &m_secure;
    Telemetry &m_telemetry;
};

} // namespace vx
