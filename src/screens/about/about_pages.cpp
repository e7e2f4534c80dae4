/*
 * Builds the about page's state for a route: the diagnostics panel first, then the page that takes
 * it over and is itself parented to the given owner.
 */
#include "screens/about/about_pages.h"

#include "core/remote_config.h"
#include "platform/analytics_service.h"
#include "screens/about/about_page_state.h"
#include "screens/about/diagnostics_panel_state.h"

namespace vx {

QObject *AboutPages::aboutPage(const QVariantMap &args, QObject *owner)
{
    // The callbacks capture the services, not this maker.
    AnalyticsService *analytics = &m_analytics;
    const ConfigValues *config = &m_config;
    auto *panel = new DiagnosticsPanelState(m_panel.ports, m_panel.backend, m_panel.dialogs, m_texts);
    return new AboutPageState(
        m_updates, [analytics](const QString &name) { analytics->logEvent(name); }, [config] { return appReviewMode(*config); }, m_texts,
        args,
        panel, owner);
}

} // namespace vx
