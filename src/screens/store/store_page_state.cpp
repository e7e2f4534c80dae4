/*
 * Holds one plan selection and carries it from the catalog's lists to a payment. A catalog change
 * rebuilds the cards and then runs the selection step; each change of the selected plan goes
 * through choose(), which also settles the device count and rechecks coupons. Coupon checks and
 * payments share the busy flag and the gate in mayStartCall(), so they do not overlap. The longer
 * steps are coroutines, and the page can go away while they wait, so they hold a QPointer to it
 * and test that before touching members again.
 */
#include "screens/store/store_page_state.h"

#include "api/money.h"
#include "core/async.h"
#include "core/remote_config.h"
#include "platform/event_log.h"
#include "screens/store/checkout_rules.h"
#include "screens/store/iap_store_page_state.h"
#include "screens/store/pay_answer.h"
#include "screens/shared/plan_cards.h"
#include "screens/shared/store_ports.h"
#include "store/plan_prices.h"
#include "ui/action_dispatcher.h"

#include <QJsonArray>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace vx {

namespace {

using namespace std::chrono_literals;

// Applies to the load at page start only. A refresh by the user or a changed user type passes no
// age.
constexpr auto kPlansMaxAge = 10s;

// A missing argument and a null one both give no value, but an empty string that is present stays
// a value. The constructor relies on this to tell "nothing asked for" from a given id.
std::optional<QString> textArgument(const QVariantMap &args, const char *key)
{
    const QVariant value = args.value(QLatin1String(key));
    return value.isValid() && !value.isNull() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Builds the cards in list order and marks the selected one by comparing ids, so the mark survives
// a reload that brings new copies of the same plans.
QVariantList cardsOf(const QList<Plan> &plans, const Translator &texts, bool vip, const std::optional<Plan> &selected)
{
    QVariantList cards;
    for (const Plan &plan : plans)
        cards.append(planCardMap(plan, texts, vip, selected && selected->id == plan.id));
    return cards;
}


} // namespace

StorePageState::StorePageState(StoreCatalog &store, StoreAccount &user, StoreNotices &notices, PaymentMethodPicker &methods,
                               PayLinkOpener &links, StoreNavigation &navigation, EventLog &events,
                               const Translator &texts, StoreConfig &config, StoreLinks &shopLinks,
                               const QVariantMap &args, QObject *parent)
    : PageState(parent)
    , m_store(store)
    , m_user(user)
    , m_notices(notices)
    , m_methods(methods)
    , m_links(links)
    , m_navigation(navigation)
    , m_events(events)
    , m_texts(texts)
    , m_config(config)
    , m_shopLinks(shopLinks)
    , m_tab(args.value(QStringLiteral("vip")).toBool() ? kVipTab : kRegularTab)
    , m_showIap(args.value(QStringLiteral("showIAP")).toBool())
    , m_preselectId(textArgument(args, "id"))
    , m_preselectPid(textArgument(args, "pid"))
{
    // Only the wish is stored here, since no plan is known yet; choose() fits it to the first plan
    // selected. Text that is no number becomes 0 and is raised to the plan's included devices
    // there.
    const QVariant devices = args.value(QStringLiteral("devices"));
    if (devices.isValid() && !devices.isNull())
        m_requestedDevices = devices.toLongLong();
}


// Read from the configuration at each call rather than stored, so a limit that arrives with a
// later refresh counts at once.
qint64 StorePageState::maxExtraDevices() const
{
    return configuredMaxExtraDevices(m_config.configText(QString::fromLatin1(kConfigMaxExtraDevices)));
}

QString StorePageState::noticeText() const
{
    return m_config.configText(QString::fromLatin1(kConfigShopNoticeBar));
}

bool StorePageState::couponEnabled() const
{
    return isTruthy(m_config.configText(QString::fromLatin1(kConfigEnableCoupon)));
}

// Subscribes before it starts the loads, so changes they cause in the catalog reach the page. The
// plan load and the shop notice then run side by side, neither waiting for the other.
void StorePageState::onStart()
{
    trackConnection(m_store.onChanged(this, [this] {
        Q_EMIT loadingChanged();
        plansChanged();
    }));
    // Taken before subscribing: it is the value the handler compares with, so a user change that
    // leaves the type alone causes no reload.
    m_userType = m_user.userType();
    trackConnection(m_user.onChanged(this, [this] {
        const QString type = m_user.userType();
        if (type == m_userType)
            return;
        m_userType = type;
        // No maximum age is passed, because plans fetched for the previous user type may not fit
        // the new one even if they are only seconds old.
        startDetached(loadPlans(false));
    }));
    // The catalog may already hold plans from earlier; this shows them and selects one without
    // waiting for a change signal.
    plansChanged();
    startDetached(loadPlansThenTour());
    startDetached(showShopPopup());
}

QCoro::Task<> StorePageState::loadPlansThenTour()
{
    const QPointer<StorePageState> self(this);
    // The reference is taken while the page surely exists, so that nothing after the await has to
    // reach through a page that may be gone.
    StoreNotices &notices = m_notices;
    co_await loadPlans(true);
    // The tour waits for the plans, loaded or not, so that it lies over the page as it stays.
    if (self && !self->isDisposed())
        notices.showPageTour(routeName(RouteId::Store));
}

// Runs in three waits: the configuration refresh, the check of the link and the user's answer.
// After the first two the page is tested again, because a notice should not appear over a page
// already left.
QCoro::Task<> StorePageState::showShopPopup()
{
    const QPointer<StorePageState> self(this);
    StoreConfig &config = m_config;
    StoreLinks &links = m_shopLinks;
    StoreNotices &notices = m_notices;
    QCoro::Task<> refresh = config.refreshConfig(std::chrono::seconds(60));
    co_await std::move(refresh);
    if (!self || self->isDisposed())
        co_return;
    // The device limit may have changed with the configuration.
    Q_EMIT self->selectionChanged();
    const QString message = config.configText(QString::fromLatin1(kConfigShopPopup));
    if (message.isEmpty())
        co_return;
    const QString link = config.configText(QString::fromLatin1(kConfigShopPopupLink));
    QCoro::Task<bool> check = links.canOpenLink(link);
    // The result is passed to the notice and also decides the end: the link is opened only if it
    // can be opened and the user accepted.
    const bool opens = co_await std::move(check);
    if (!self || self->isDisposed())
        co_return;
    QCoro::Task<bool> shown = notices.showShopNotice(message, opens);
    const bool accepted = co_await std::move(shown);
    // Uses only locals and the references taken at the start, so it needs no test of the page
    // after the dialog.
    if (accepted && opens)
        links.openLink(link, QStringLiteral("launch_url_shop_notice"));
}

QCoro::Task<> StorePageState::loadPlans(bool withMaxAge)
{
    // A failed load leaves the cards as they were; the refresh control stays for another try.
    const std::optional<std::chrono::milliseconds> maxAge =
        withMaxAge ? std::optional<std::chrono::milliseconds>(kPlansMaxAge) : std::nullopt;
    co_await m_store.loadPlans(m_showIap, maxAge);
}

void StorePageState::refreshPlans()
{
    startDetached(loadPlans(false));
}

bool StorePageState::loading() const
{
    return m_store.plansLoading();
}

// Any number other than kVipTab falls back to the regular tab, so 7 or -1 gives 0. The selected
// plan stays as it is, even when it belongs to the other tab.
void StorePageState::setTab(int tab)
{
    tab = tab == kVipTab ? kVipTab : kRegularTab;
    if (tab == m_tab)
        return;
    m_tab = tab;
    Q_EMIT tabChanged();
}

// The cards come first, so new lists show even when the selection step changes nothing. If that
// step does choose a plan, choose() rebuilds them once more with the mark.
void StorePageState::plansChanged()
{
    rebuildCards();
    runSelectionStep();
}

void StorePageState::rebuildCards()
{
    m_regularCards = cardsOf(m_store.regularPlans(), m_texts, false, m_selected);
    m_vipCards = cardsOf(m_store.vipPlans(), m_texts, true, m_selected);
    Q_EMIT cardsChanged();
}

// Works in order of priority: keep a selection that is still listed, else take the plan named by
// the route, else the recommended plan of the open tab. With empty lists nothing is chosen, and
// the next catalog change tries again.
void StorePageState::runSelectionStep()
{
    const QList<Plan> all = m_store.vipPlans() + m_store.regularPlans();
    if (m_selected) {
        // Compared by pid, not by id as on the cards. A plan that is still listed keeps its device
        // count; one that has gone is deselected, and no replacement is picked in the same pass.
        const bool listed = std::any_of(all.begin(), all.end(), [this](const Plan &p) { return p.pid == m_selected->pid; });
        if (!listed)
            choose(std::nullopt);
        return;
    }
    // The route's wish stays stored while nothing is selected, so a plan missing from the first
    // list can still be found after the next load. Any call of choose() ends it.
    if (m_preselectId || m_preselectPid) {
        const auto named = std::find_if(all.begin(), all.end(), [this](const Plan &p) {
            return (m_preselectId && p.id == m_preselectId) || (m_preselectPid && p.pid == m_preselectPid);
        });
        if (named != all.end()) {
            const QList<Plan> vipPlans = m_store.vipPlans();
            const bool vip = std::any_of(vipPlans.begin(), vipPlans.end(),
                                         [&named](const Plan &p) { return p.id == named->id; });
            // The iterator points into the local list, so it stays valid while choose() rebuilds
            // the cards. The tab follows the plan, overriding the one the route asked for.
            choose(*named);
            setTab(vip ? kVipTab : kRegularTab);
            return;
        }
    }
    // Only the open tab is searched. Without a recommended plan there the page stays without a
    // selection until the user picks a card.
    const QList<Plan> shown = m_tab == kVipTab ? m_store.vipPlans() : m_store.regularPlans();
    const auto recommended = std::find_if(shown.begin(), shown.end(), &isPlanRecommended);
    if (recommended != shown.end())
        choose(*recommended);
}

// Searches both tabs, and an id that is no longer listed leaves the selection untouched.
void StorePageState::selectPlan(const QString &id)
{
    const QList<Plan> all = m_store.vipPlans() + m_store.regularPlans();
    const auto plan = std::find_if(all.begin(), all.end(), [&id](const Plan &p) { return p.id == id; });
    if (plan != all.end())
        choose(*plan);
}

// Setting the parent makes the page delete the view with itself. The view gets the current
// selection at once, as choose() tells it only of later ones.
void StorePageState::attachIapStore(IapStorePageState *view)
{
    m_iapStore = view;
    view->setParent(this);
    view->setCurrentPlan(m_selected);
}

void StorePageState::takePlanFromIapStore(const std::optional<Plan> &plan)
{
    choose(plan);
}

// The single place where m_selected is set. It drops the route's wishes first, so a later catalog
// change cannot override a choice already made, and it stores plan and count together before any
// signal lets a reader see them.
void StorePageState::choose(const std::optional<Plan> &plan)
{
    m_preselectId.reset();
    m_preselectPid.reset();
    // The count carries over when the same plan is chosen again or the selection is cleared; only
    // a plan with another id resets it to the devices it includes.
    qint64 devices = m_devices;
    if (plan && (!m_selected || m_selected->id != plan->id))
        devices = includedDevices(plan->link);
    // The route's device count is used once, for the first plan, and dropped afterwards even if it
    // was not used. With 2 devices included and a maximum of 5, a wish for 9 gives 5 and a wish
    // for 1 gives 2. Without a known maximum both bounds are the included count, so that count
    // wins.
    if (m_requestedDevices) {
        if (!m_selected && plan)
            devices = std::clamp(*m_requestedDevices, includedDevices(plan->link),
                                 maxDeviceCount(*plan, maxExtraDevices()).value_or(includedDevices(plan->link)));
        m_requestedDevices.reset();
    }
    m_selected = plan;
    m_devices = devices;
    if (m_iapStore)
        m_iapStore->setCurrentPlan(plan);
    rebuildCards();
    Q_EMIT selectionChanged();
    // An accepted code was checked against the previous plan, so it is checked again for this one.
    // The check reads the code from the text field, not from m_coupons.
    if (!m_coupons.isEmpty())
        startDetached(applyCouponCode());
}

QString StorePageState::deviceText() const
{
    return translated(m_texts, m_devices == 1 ? trKey("checkout_device") : trKey("checkout_device_plural"),
                      {{QStringLiteral("count"), m_devices}});
}

bool StorePageState::canAddDevice() const
{
    // The vx:: prefix is needed: inside the class the plain name means this method, which hides
    // the free function with the rule.
    return m_selected && vx::canAddDevice(*m_selected, m_devices, maxExtraDevices());
}

bool StorePageState::canRemoveDevice() const
{
    return m_selected && vx::canRemoveDevice(*m_selected, m_devices);
}

QString StorePageState::totalText() const
{
    if (!m_selected)
        return QString();
    return moneyOrUnavailable(m_texts, totalPriceCents(*m_selected, m_devices));
}

// Tests whether the total and the device maximum exist, not their size, so a total of 0 cents
// still passes. openCheckout() relies on this before it dereferences the total.
bool StorePageState::canCheckout() const
{
    return m_selected && totalPriceCents(*m_selected, m_devices) && maxDeviceCount(*m_selected, maxExtraDevices());
}

void StorePageState::addDevice()
{
    if (!canAddDevice())
        return;
    ++m_devices;
    Q_EMIT selectionChanged();
    // The final price depends on the device count, so an applied coupon has to be checked again
    // with the new one.
    startDetached(recheckCoupon());
}

void StorePageState::removeDevice()
{
    if (!canRemoveDevice())
        return;
    --m_devices;
    Q_EMIT selectionChanged();
    startDetached(recheckCoupon());
}

// Does nothing unless a coupon is applied. Without this test, each change of the count would start
// a check and mark an untouched coupon field as invalid.
QCoro::Task<> StorePageState::recheckCoupon()
{
    if (m_couponApplied)
        co_await applyCouponCode();
}

void StorePageState::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}

void StorePageState::setCouponText(const QString &text)
{
    if (text == m_couponText)
        return;
    m_couponText = text;
    Q_EMIT couponTextChanged();
}

void StorePageState::toggleCouponEntry()
{
    m_couponEntryOpen = !m_couponEntryOpen;
    Q_EMIT couponChanged();
}

void StorePageState::clearCoupons()
{
    m_coupons.clear();
    m_couponApplied = false;
    m_couponCheckDone = false;
    Q_EMIT couponChanged();
}

void StorePageState::applyCoupon()
{
    startDetached(applyCouponCode());
}

// Needs a selected plan; its callers get past mayStartCall() first. The device count is sent as
// extraDeviceText() makes it from the chosen and the included count, and the currency is sent as
// an explicit null.
QJsonObject StorePageState::orderParams(const QStringList &coupons) const
{
    return {{QStringLiteral("pid"), m_selected->pid.value_or(QString())},
            {QStringLiteral("currency"), QJsonValue(QJsonValue::Null)},
            {QStringLiteral("link"), extraDeviceText(m_devices, includedDevices(m_selected->link))},
            {QStringLiteral("coupons"), QJsonArray::fromStringList(coupons)}};
}

// Not a plain test: a signed-out user is prompted. The account comes first, so the prompt appears
// even when the page is busy or has no plan, while those two cases are refused silently.
bool StorePageState::mayStartCall()
{
    if (!m_user.isAccountValid()) {
        m_notices.promptAccountRequired();
        return false;
    }
    return !m_busy && m_selected;
}

// Ends in one of two states, applied or invalid, and reaches "applied" only with an accepted
// answer that also carries a usable final price. An empty code sends no request and ends as
// invalid.
QCoro::Task<> StorePageState::applyCouponCode()
{
    if (!mayStartCall())
        co_return;
    QPointer<StorePageState> self(this);
    setBusy(true);
    const QString code = m_couponText.trimmed();
    // A copy, because the user may select another plan during the request; the final price must be
    // formatted for the plan that was checked.
    const Plan plan = *m_selected;
    std::optional<qint64> finalCents;
    if (!code.isEmpty()) {
        const QJsonObject params = orderParams({code});
        const int popup = m_notices.showBusy();
        const StoreResult checked = co_await m_store.validateCoupons(params);
        m_notices.closeBusy(popup);
        if (!self)
            co_return;
        if (checked.ok && couponsAccepted(checked.data)) {
            const QJsonValue prices = checked.data.value(QLatin1String("final_prices"));
            // Without its final price an answer cannot show what the coupon saves.
            finalCents = priceInCurrency(prices.isObject() ? std::optional<QJsonObject>(prices.toObject()) : std::nullopt);
            // A negative final price is no price either.
            if (finalCents && *finalCents < 0)
                finalCents.reset();
        }
    }
    m_couponCheckDone = true;
    // Tests for a value, not for a size: a final price of 0 cents counts as applied.
    if (finalCents) {
        m_couponInvalid = false;
        m_couponApplied = true;
        // A recheck after a change of plan or device count brings the same code here again, and it
        // must not be sent twice with the payment.
        if (!m_coupons.contains(code))
            m_coupons.append(code);
        m_finalPriceText = formatPlanPrice(plan, false, *finalCents);
    } else {
        m_couponInvalid = true;
        m_couponApplied = false;
        // One refused code empties the whole list, so the next payment carries no coupon.
        m_coupons.clear();
    }
    Q_EMIT couponChanged();
    setBusy(false);
}

void StorePageState::checkout()
{
    startDetached(openCheckout());
}

QCoro::Task<> StorePageState::openCheckout()
{
    if (!canCheckout())
        co_return;
    // The reference is used only before the await below. Afterwards the selection may have
    // changed, so later steps read m_selected anew.
    const Plan &plan = *m_selected;
    // Cents become currency units for the event, so 1250 is logged as 12.5. This is the price of
    // the plan alone; the event's "value" below also counts the chosen devices.
    const double unitPrice = double(planPriceCents(plan)) / 100;
    const QVariantMap item{{QStringLiteral("currency"), QStringLiteral("CNY")},
                           {QStringLiteral("item_category"), plan.type.value_or(QString())},
                           {QStringLiteral("item_category2"), QStringLiteral("link-%1").arg(plan.link)},
                           {QStringLiteral("item_id"), plan.pid.value_or(QString())},
                           {QStringLiteral("item_name"), plan.name(m_texts.language())},
                           {QStringLiteral("item_variant"), QStringLiteral("link-%1").arg(m_devices)},
                           {QStringLiteral("price"), unitPrice},
                           {QStringLiteral("quantity"), 1}};
    // Logged before the payment method is asked for, so a checkout that the user leaves at the
    // picker is recorded too.
    m_events.logEvent(QString::fromLatin1(kEventBeginCheckout),
                      {{QStringLiteral("value"), double(*totalPriceCents(plan, m_devices)) / 100},
                       {QStringLiteral("currency"), QStringLiteral("CNY")},
                       {QStringLiteral("items"), QVariantList{item}}});
    QPointer<StorePageState> self(this);
    const std::optional<QString> method = co_await choosePaymentMethod(
        m_methods, m_events,
        {m_config.configText(QString::fromLatin1(kConfigPaymentMethods)),
         m_config.configText(QString::fromLatin1(kConfigRecommendedPaymentMethods))},
        [self] { return !self.isNull(); });
    if (!method)
        co_return;
    co_await checkoutSelectedPlan(*method);
}

// Checks everything again, since selection, account and busy state may have changed while the
// picker was open. The method is taken by value because a reference could dangle once the
// coroutine is suspended.
QCoro::Task<> StorePageState::checkoutSelectedPlan(QString method)
{
    if (!mayStartCall() || !canCheckout())
        co_return;
    QPointer<StorePageState> self(this);
    setBusy(true);
    const QJsonObject params = orderParams(m_coupons);
    const int popup = m_notices.showBusy();
    const StoreResult paid = co_await m_store.pay(method, params);
    m_notices.closeBusy(popup);
    if (!self)
        co_return;
    // Busy lasts until the answer has been followed to its end, which keeps a second payment from
    // starting meanwhile. A result marked signedOut or skipped shows no failure message.
    if (paid.ok)
        co_await handlePayResponse(paid.data, method);
    else if (!paid.signedOut && !paid.skipped)
        m_notices.showFailure(QStringLiteral("checkout_failed"), paid.message);
    if (self)
        setBusy(false);
}

// Turns a successful answer into the next step through followPayAnswer(). The payment page opens
// only if that returns arguments, the route exists and this page is still there.
QCoro::Task<> StorePageState::handlePayResponse(QJsonObject answer, QString method)
{
    QPointer<StorePageState> self(this);
    const bool paymentPage = m_navigation.hasPage(RouteId::PaymentPending);
    StoreNavigation &navigation = m_navigation;
    // Named first: a temporary inside the awaited expression is not safe to destroy there.
    PayAnswerPorts ports{m_links, m_events, m_notices, m_texts, paymentPage, [self] { return !self.isNull(); }};
    QCoro::Task<std::optional<QVariantMap>> follow = followPayAnswer(std::move(answer), std::move(method), std::move(ports));
    const std::optional<QVariantMap> pageArgs = co_await std::move(follow);
    if (self && pageArgs && paymentPage)
        navigation.openRoute(RouteId::PaymentPending, *pageArgs);
}

} // namespace vx
