/*
 * Holds what the about page shows and runs its one action, a manual update check. The logo is
 * fixed at construction, while the version line and the review-mode answer are worked out again at
 * each read.
 */
#include "screens/about/about_page_state.h"

#include "core/app_statics.h"
#include "core/async.h"
#include "core/translation.h"
#include "desktop/update_checks.h"

namespace vx {

AboutPageState::AboutPageState(UpdateChecks &updates, EventLog logEvent, std::function<bool()> reviewMode,
                               const Translator &texts, const QVariantMap &args, DiagnosticsPanelState *panel,
                               QObject *parent)
    : PageState(parent), m_updates(updates), m_logEvent(std::move(logEvent)), m_reviewMode(std::move(reviewMode)),
      m_texts(texts), m_logo(args.value(QStringLiteral("logo")).toString()), m_panel(panel)
{
    // Reparenting ties the panel's life to the page's; null stands for a page without a panel.
    if (m_panel)
        m_panel->setParent(this);
}

QString AboutPageState::versionText() const
{
    TrOptions options;
    options.params = {{QStringLiteral("version"), appVersion()}};
    return m_texts.translate(QStringLiteral("version_current"), options);
}

void AboutPageState::checkForUpdate()
{
    // QML can invoke this directly, so the review mode is tested here as well as by the view.
    if (isDisposed() || !updateCheckShown())
        return;
    UpdateCheckOptions options;
    options.channelRule = false;
    startDetached(m_updates.checkForUpdate(options));
    m_logEvent(QString::fromLatin1(kEventCheckUpdate));
}

} // namespace vx
