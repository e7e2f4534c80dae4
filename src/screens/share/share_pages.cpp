/*
 * Wires one set of points adapters over the app's services and lends them to the page states made
 * here, so this object has to outlive those states, which are parented to the owner passed in.
 */
#include "screens/share/share_pages.h"

#include "core/remote_config.h"
#include "screens/shared/check_in_view_state.h"

namespace vx {

// Members are built in declaration order: the adapters read m_s after the move, and m_ports comes
// last because it binds references to them.
SharePages::SharePages(ClipboardWriter clipboard, SnackBarHost &snackBar, const Translator &texts,
                       PointsServices points)
    : m_clipboard(std::move(clipboard))
    , m_snackBar(snackBar)
    , m_texts(texts)
    , m_s(std::move(points))
    , m_account(m_s.user)
    , m_ledger(m_s.points)
    , m_plans(m_s.store)
    , m_orders(m_s.access)
    , m_config(m_s.config)
    , m_notices(m_s.dialogs, m_s.router, m_s.actions, texts)
    , m_surroundings(m_s.router, m_s.analytics, m_s.tours, m_s.adverts)
    , m_ports(m_account, m_plans, m_ledger, m_config, m_notices, m_surroundings, m_texts, m_s.language)
{
}

QObject *SharePages::referAppPage(QObject *owner)
{
    return new ReferAppPageState([config = &m_config](const QString &key) { return config->configText(key); }, m_clipboard, m_snackBar,
                                 m_texts, owner);
}

QObject *SharePages::checkInView(QObject *owner)
{
    return new CheckInViewState({m_account, m_orders, m_ledger, m_config, m_notices, m_surroundings, m_texts, m_s.clock},
                                owner);
}

} // namespace vx
