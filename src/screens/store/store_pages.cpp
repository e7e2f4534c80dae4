/*
 * Builds the states behind the store pages and holds the adapters through which they reach the
 * app's models and services. The pages keep references to these adapters, so a StorePages object
 * must outlive every page it makes.
 */
#include "screens/store/store_pages.h"

#include "screens/store/iap_store_page_state.h"
#include "screens/shared/plan_switch_page_state.h"
#include "screens/store/store_page_state.h"

#include <QJSEngine>
#include <QPointer>

namespace vx {

namespace {

// Without this, the QML engine could take ownership of an object handed to it without a parent and
// collect it while its view still uses it.
QObject *keptByView(QObject *state)
{
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

} // namespace

// Members are initialised in the order of their declaration: m_s first, as the adapters read from
// it, and m_ports last, as it binds references to them.
StorePages::StorePages(Services services)
    : m_s(std::move(services))
    , m_catalog(m_s.store, m_s.user)
    , m_shop(m_s.store, m_s.user, m_s.purchases)
    , m_account(m_s.user)
    , m_orders(m_s.access, m_s.user)
    , m_navigation(m_s.router)
    , m_notices(m_s.dialogs, m_s.router, m_s.tours, m_s.texts)
    , m_methods(m_s.dialogs, m_s.texts)
    , m_links(m_s.launcher)
    , m_events(m_s.analytics)
    , m_config(m_s.config)
    , m_shopLinks(m_s.actions)
    , m_systemClock(m_s.clock)
    , m_paymentOrders(m_s.access, m_s.user)
    , m_moves(m_s.router)
    , m_paymentNotices(m_s.dialogs, m_s.texts)
    , m_paymentLinks(m_s.locale, m_s.config.values(), m_s.actions, m_s.snackBar, m_s.clipboard)
    , m_ports(m_catalog, m_account, m_paymentOrders, m_notices, m_methods, m_links, m_navigation, m_moves, m_events,
              m_paymentLinks, m_paymentNotices, m_watch, m_systemClock, m_s.texts, m_s.config.values())
{
}

QObject *StorePages::storePage(const QVariantMap &args, QObject *owner)
{
    auto *page = new StorePageState(m_catalog, m_account, m_notices, m_methods, m_links, m_navigation, m_events,
                                    m_s.texts, m_config, m_shopLinks, args, owner);
    // The function itself may be empty, so it is tested before it is called.
    if (args.value(QStringLiteral("showIAP")).toBool() && m_s.iapStoreEnabled && m_s.iapStoreEnabled()) {
        // The in-app view calls back into the page through these lambdas; the QPointer turns a
        // call after the page's end into a no-op.
        const QPointer<StorePageState> self(page);
        auto chosen = [self](const std::optional<Plan> &plan) {
            if (self)
                self->takePlanFromIapStore(plan);
        };
        auto mounted = [self] { return self && !self->isDisposed(); };
        page->attachIapStore(new IapStorePageState({m_catalog, m_shop, m_s.purchaseGate, m_account, m_notices, m_s.texts,
                                                    m_s.config.values()},
                                                   chosen, mounted));
    }
    return keptByView(page);
}

QObject *StorePages::planSwitchPage(QObject *owner)
{
    return keptByView(
        new PlanSwitchPageState(m_account, m_orders, m_notices, m_navigation, m_events, m_s.texts,
                                m_s.config.values(), m_s.clock, owner));
}


} // namespace vx
