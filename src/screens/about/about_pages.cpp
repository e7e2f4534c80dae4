#include "screens/about/about_pages.h"

#include "core/remote_config.h"
#include "platform/analytics_service.h"
#include "screens/about/about_page_state.h"

namespace vx {

QObject *AboutPages::aboutPage(const QVariantMap &args, QObject *owner)
{
    AnalyticsService *analytics = &m_analytics;
    return new AboutPageState(
        m_updates, [analytics](const QString &name) { analytics->logEvent(name); }, &appReviewMode, m_texts, args,
        owner);
}

} // namespace vx
