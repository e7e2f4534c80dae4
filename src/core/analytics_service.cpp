/*
 * Holds default event parameters and gives access to the registered service; events, user
 * properties and user ids are accepted and dropped.
 */
#include "core/analytics_service.h"

#include "core/service_locator.h"

namespace vx {

AnalyticsService::AnalyticsService(QObject *parent)
    : QObject(parent)
{
}

// Placeholder until the analytics sink lands: keeps defaults, drops events.
void AnalyticsService::logEvent(const QString &, const QVariantMap &) {}

void AnalyticsService::setDefaultEventParameters(const QVariantMap &parameters)
{
    // Merges into the kept defaults: a repeated key takes the new value, other keys stay.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        m_defaults.insert(it.key(), it.value());
}

void AnalyticsService::setUserProperty(const QString &, const QVariant &) {}
void AnalyticsService::setAnalyticsUserId(const QString &) {}

AnalyticsService *analytics()
{
    // Readiness is asked first, so callers get null to check instead of an unready service.
    auto &locator = ServiceLocator::instance();
    if (!locator.isReadySync<AnalyticsService>())
        return nullptr;
    return locator.get<AnalyticsService>().get();
}

} // namespace vx
