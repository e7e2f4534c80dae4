/*
 * Shows the catalog's plans as cards with store prices and leads a chosen plan either into an
 * in-app purchase or back to the store page. The cards are rebuilt in full whenever the catalog or
 * the current plan changes. A tap runs from selectPlan through onIapPlanSelected, which checks the
 * account and picks the way, to buyIapProduct, which starts the purchase. The busy flag and the
 * shared purchase gate keep a second purchase from starting meanwhile.
 */
#include "screens/store/iap_store_page_state.h"

#include "core/async.h"
#include "core/logging.h"
#include "core/remote_config.h"
#include "platform/in_app_purchase.h"
#include "screens/shared/plan_cards.h"
#include "screens/shared/store_ports.h"
#include "store/purchase_updates.h"

#include <QPointer>

namespace vx {

namespace {

QVariantList iapCardsOf(const QList<Plan> &plans, const Translator &texts, bool vip, const std::optional<Plan> &current)
{
    QVariantList cards;
    for (const Plan &plan : plans) {
        QVariantMap card = planCardMap(plan, texts, vip, current && current->id == plan.id);
        // Bought through the store, a plan costs the store's price.
        if (plan.iapPrice && !plan.iapPrice->priceText.isEmpty()) {
            card.insert(QStringLiteral("priceText"), plan.iapPrice->priceText);
            // The catalog's list price belongs to the catalog's own price, so it is emptied once
            // the store's price replaces that one.
            card.insert(QStringLiteral("listPriceText"), QString());
        }
        cards.append(card);
    }
    return cards;
}

} // namespace

IapStorePageState::IapStorePageState(Ports ports, std::function<void(std::optional<Plan>)> chosen,
                                     std::function<bool()> mounted, QObject *parent)
    : QObject(parent)
    , m_p(ports)
    , m_chosen(std::move(chosen))
    , m_mounted(std::move(mounted))
    , m_showPlansWithoutStore(isTruthy(m_p.config.value(QString::fromLatin1(kConfigPlansWithoutStore), QStringLiteral("on"))))
{
    // The subscription covers later changes; the direct call below fills the cards for the catalog
    // as it stands now.
    m_p.catalog.onChanged(this, [this] { rebuild(); });
    rebuild();
}

QString IapStorePageState::statusText() const
{
    const std::optional<bool> available = m_p.shop.iapAvailable();
    // No value means the service has not answered yet, false that it is unavailable. Either way
    // the text stays empty if the configuration shows plans without the store, except in app
    // review mode: there an unanswered service gives the connecting text.
    if (available.value_or(false) || (showPlansWithoutStore() && !appReviewMode(m_p.config)))
        return {};
    return m_p.texts.translate(available ? QStringLiteral("iap_store_unavailable") : QStringLiteral("iap_store_connecting"));
}

void IapStorePageState::rebuild()
{
    m_regularCards = iapCardsOf(m_p.catalog.regularPlans(), m_p.texts, false, m_current);
    m_vipCards = iapCardsOf(m_p.catalog.vipPlans(), m_p.texts, true, m_current);
    Q_EMIT changed();
}

void IapStorePageState::setCurrentPlan(const std::optional<Plan> &plan)
{
    m_current = plan;
    rebuild();
}

void IapStorePageState::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}

void IapStorePageState::selectPlan(const QString &id)
{
    // A card hands back just its id, so the plan is looked up in the catalog as it is now; an id
    // that has gone since does nothing. The coroutine takes its plan by value, because this list
    // ends with the call.
    const QList<Plan> all = m_p.catalog.regularPlans() + m_p.catalog.vipPlans();
    const auto found = std::find_if(all.begin(), all.end(), [&id](const Plan &p) { return p.id == id; });
    if (found != all.end())
        startDetached(onIapPlanSelected(*found));
}

QCoro::Task<> IapStorePageState::onIapPlanSelected(Plan plan)
{
    if (!m_p.account.isAccountValid()) {
        m_p.notices.promptAccountRequired();
        co_return;
    }
    if (plan.iapPrice && !plan.iapPrice->id.isEmpty()) {
        // The purchase runs detached, so the store page is told at once that no plan goes to its
        // own checkout, without waiting for the service.
        startDetached(buyIapProduct(plan));
        m_chosen(std::nullopt);
        co_return;
    }
    m_chosen(plan);
}

QCoro::Task<> IapStorePageState::buyIapProduct(Plan plan)
{
    // Purchases still in flight are explained to the user, whereas the checks after this one end
    // silently.
    if (m_p.gate.inFlightCount() > 0) {
        m_p.notices.showFailure(QStringLiteral("iap_pending_complete_purchase_title"),
                                m_p.texts.translate(QStringLiteral("iap_pending_complete_purchase_msg")));
        co_return;
    }
    if (m_busy || m_p.gate.progressShown() || !plan.iapPrice)
        co_return;
    // The purchase needs the service's own product details; a plan can carry a product id for
    // which there are none, and then nothing starts.
    const std::optional<IapProductDetails> product = m_p.shop.productDetail(plan.iapPrice->id);
    if (!product)
        co_return;
    // Set after the last early return, so each path from here on reaches the reset at the end.
    setBusy(true);
    // After the wait this object may be gone: members are reached through self alone, and the
    // services through the references taken below.
    const QPointer<IapStorePageState> self(this);
    // Held here: the page may go while the service answers.
    InAppShop &shop = m_p.shop;
    PurchaseGate &gate = m_p.gate;
    StoreNotices &notices = m_p.notices;
    const std::function<bool()> mounted = m_mounted;
    try {
        const QString userName = shop.applicationUserName();
        // The last argument is true for a one-time product and false for a subscription.
        QCoro::Task<bool> started = shop.buy(*product, userName, !plan.iapPrice->isSubscription);
        co_await std::move(started);
        // The progress display may already be up by the time the wait ends, so it is not shown
        // twice; a page that has gone does not raise it either.
        if (!gate.progressShown() && self && mounted())
            gate.showProgress();
    } catch (const PurchaseStoreError &error) {
        if (self && mounted())
            notices.showFailure(QStringLiteral("iap_store_purchase_error"), QString::fromStdString(error.what()));
    } catch (...) {
        // Other errors are logged without a popup. Catching them here also lets the busy flag be
        // cleared below.
        logDebug(QStringLiteral("in-app purchase not started: ") + describeCurrentException());
    }
    if (self)
        self->setBusy(false);
}

} // namespace vx
