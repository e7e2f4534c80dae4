/*
 * Drives the checkout that moves a user from the current order to another plan. It loads the
 * order, then the plans, then the discount for a suggested target, and from these derives the
 * amount to pay. A change of target or device count asks for a new price only when the service
 * prices dynamically. A payment goes from the method picker through a busy guard to the pay call,
 * and its answer may replace this page with the payment page. Views read everything through one
 * changed() signal.
 */
#include "screens/store/upgrade_checkout_page_state.h"

#include "api/money.h"
#include "core/app_statics.h"
#include "core/async.h"
#include "core/byte_size.h"
#include "core/remote_config.h"
#include "platform/event_log.h"
#include "screens/store/checkout_rules.h"
#include "screens/store/pay_answer.h"
#include "screens/store/payment_ports.h"
#include "screens/shared/plan_cards.h"
#include "screens/shared/store_ports.h"
#include "store/plan_prices.h"

#include <QJsonValue>
#include <QPointer>

#include <algorithm>
#include <chrono>

namespace vx {

namespace {

// Used when the configured minimum is missing or no whole number; 1000 cents are 10.00.
constexpr qint64 kDefaultUpgradeMinCents = 1000;
// A note the translations may carry for the checkout; most carry none.
constexpr auto kUpgradeCheckoutNoteKey = "plan_upgrade_checkout_msg";

// The type is optional, and a plan without one compares unequal, so it counts as regular.
bool isVipPlan(const Plan &plan)
{
    return plan.type == QStringLiteral("vip");
}

// The "rmb" entry of one of the discount answer's maps, in cents.
std::optional<qint64> answerCents(const QJsonObject &data, const char *key)
{
    const QJsonValue map = data.value(QLatin1String(key));
    return priceInCurrency(map.isObject() ? std::optional<QJsonObject>(map.toObject()) : std::nullopt);
}

// An amount as a plain decimal with at least one decimal place ("10.0", "12.5").
QString plainAmount(qint64 cents)
{
    QString text = QString::number(double(cents) / 100, 'f', 2);
    // Drops zeros from the end but keeps the one right after the point: "10.00" becomes "10.0" and
    // "12.50" becomes "12.5", while "12.34" stays.
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QLatin1String(".0")))
        text.chop(1);
    return text;
}

} // namespace

// Sorts the best plan to the front: vip before regular, then the longer, then the dearer. Plans
// equal in all three compare as equivalent, which the sort requires.
bool compareUpgradeCandidates(const Plan &a, const Plan &b)
{
    if (isVipPlan(a) != isVipPlan(b))
        return isVipPlan(a);
    if (a.timeDisplay != b.timeDisplay)
        return a.timeDisplay > b.timeDisplay;
    return planPriceCents(a) > planPriceCents(b);
}

// Suggests the next better plan after the one with this pid. The list is taken by value, so
// sorting it leaves the caller's order alone. An empty list gives no target.
std::optional<Plan> pickUpgradeTarget(QList<Plan> candidates, const std::optional<QString> &pid)
{
    if (candidates.isEmpty())
        return std::nullopt;
    std::stable_sort(candidates.begin(), candidates.end(), &compareUpgradeCandidates);
    qsizetype i = 0;
    // A missing or unlisted pid falls back to index 0, which leads to the best plan of all.
    if (pid) {
        const auto found = std::find_if(candidates.begin(), candidates.end(), [&pid](const Plan &p) { return p.pid == pid; });
        i = found == candidates.end() ? 0 : found - candidates.begin();
    }
    if (i > 0 && !isVipPlan(candidates[i])) {
        // A regular plan moves to the vip plan of its length, else the shortest vip plan longer than it.
        const qint64 total = candidates[i].time;
        // The vip plans come first, longest to shortest, so the scan stops at an equal length or
        // just past the last longer one. For vip lengths 365, 180 and 30 and a total of 90, it
        // stops at 30 and returns 180. If the first entry already ends the scan, the index is held
        // at 0 and that entry is returned.
        for (qsizetype k = 0; k < candidates.size(); ++k) {
            const Plan &c = candidates[k];
            if (isVipPlan(c) && c.timeDisplay == total)
                return c;
            if (c.timeDisplay < total || !isVipPlan(c))
                return candidates[std::max<qsizetype>(k - 1, 0)];
        }
        return candidates.first();
    }
    // One place up in the sorted list is the next better plan: index 3 gives 2. The best plan has
    // nothing above it and is its own target.
    return candidates[std::max<qsizetype>(i - 1, 0)];
}

UpgradeCheckoutPageState::UpgradeCheckoutPageState(Services services, QObject *parent)
    : PageState(parent)
    , m_s(services)
{
    // Both limits are read once, so a configuration that changes later does not alter them while
    // this page is open.
    m_maxExtraDevices = configuredMaxExtraDevices(m_s.config.value(QString::fromLatin1(kConfigMaxExtraDevices)));
    m_minCents = wholeNumberFromText(m_s.config.value(QString::fromLatin1(kConfigPlanUpgradeMinAmount)))
                     .value_or(kDefaultUpgradeMinCents);
}

void UpgradeCheckoutPageState::onStart()
{
    trackConnection(m_s.store.onChanged(this, [this] { Q_EMIT changed(); }));
    trackConnection(m_s.user.onChanged(this, [this] { onUserChanged(); }));
    // The subscription reports only later changes, so the present account is handled by a direct
    // call, which also starts the first load.
    onUserChanged();
}

void UpgradeCheckoutPageState::onUserChanged()
{
    if (!m_s.user.isAccountValid()) {
        // The page needs an account: it makes way for the offer to sign in.
        QPointer<UpgradeCheckoutPageState> self(this);
        // Queued, so the page is not closed in the middle of its own start or of the user model's
        // signal. By the time it runs the user may have signed in or the page may be gone, so both
        // are tested again.
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (!self || self->isDisposed() || self->m_s.user.isAccountValid())
                    return;
                self->m_s.moves.closePage();
                self->m_s.notices.promptAccountRequired();
            },
            Qt::QueuedConnection);
        return;
    }
    // Loads once per page: a known order or a running call stops it. If no order was found, the
    // next change of the user tries again.
    if (!m_current && !m_busy)
        startDetached(loadUpgradeOrders());
}

void UpgradeCheckoutPageState::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT changed();
}

// With dynamic pricing, a busy call does not count as loading; otherwise each change of target or
// device count would put the page back into its loading state.
bool UpgradeCheckoutPageState::loading() const
{
    return m_s.store.plansLoading() || (m_busy && !m_dynamicPricing);
}

// Goes through the cases in order: an upgrade already being paid, no usable order, a plan that
// cannot be upgraded, and last the normal case with a target and its discount. Each way out that
// leaves the page in place releases the busy flag.
QCoro::Task<> UpgradeCheckoutPageState::loadUpgradeOrders()
{
    QPointer<UpgradeCheckoutPageState> self(this);
    setBusy(true);
    const std::optional<QString> userOid = m_s.user.currentOid();
    const OrderStatus status = co_await m_s.orders.fetchOrderStatus(userOid.value_or(QString()), true);
    if (!self || self->isDisposed())
        co_return;
    m_current = status.order;
    m_upgrade = status.upgrade;
    m_ordersKnown = true;
    // The payment page gets the orders already loaded. Its "fromOid" is the current order's id, or
    // the id the user model gave if no current order came back.
    if (m_upgrade && m_upgrade->state == QStringLiteral("paying")) {
        // An upgrade is being paid: its payment page takes this page's place.
        QVariantMap args{{QStringLiteral("oid"), m_upgrade->oid.value_or(QString())},
                         {QStringLiteral("fromOid"), (m_current ? m_current->oid : userOid).value_or(QString())},
                         {QStringLiteral("upgradeOrder"), QVariant::fromValue(*m_upgrade)}};
        if (m_current)
            args.insert(QStringLiteral("currentOrder"), QVariant::fromValue(*m_current));
        // Released before the replacement, since it signals changed() and this page is about to
        // make way.
        setBusy(false);
        m_s.moves.replaceWith(RouteId::PaymentPending, args);
        co_return;
    }
    // Without an order, or with a disabled one, there is nothing to upgrade from, so the plans are
    // not even loaded.
    if (!m_current || m_current->state == QLatin1String(kOrderStateDisable)) {
        m_upgradeable = false;
        setBusy(false);
        Q_EMIT changed();
        co_return;
    }
    StoreCatalog &store = m_s.store;
    co_await store.loadPlans(false, std::chrono::seconds(10));
    if (!self || self->isDisposed())
        co_return;
    m_candidates = m_s.store.vipPlans() + m_s.store.regularPlans();
    // An upgrade needs the current plan to be among those on sale and the order to belong to this
    // app. Failing either, the candidates are still kept, but no target is picked and no discount
    // asked for.
    const bool listed = std::any_of(m_candidates.begin(), m_candidates.end(),
                                    [this](const Plan &p) { return p.pid == m_current->pid; });
    if (!listed || m_current->app != appWord())
        m_upgradeable = false;
    if (m_upgradeable) {
        m_target = pickUpgradeTarget(m_candidates, m_current->pid);
        m_devices = m_target ? includedDevices(m_target->link) : 0;
        // Silent, because this method already holds the busy flag; a normal call would see it and
        // return without asking for the discount.
        co_await loadUpgradeDiscount(true);
        if (!self || self->isDisposed())
            co_return;
    }
    setBusy(false);
    Q_EMIT changed();
}

// Asks for the price of the current target and device count. A silent call leaves the busy flag to
// its caller, while a normal one gives up if the flag is set and otherwise holds it until the
// answer is in.
QCoro::Task<> UpgradeCheckoutPageState::loadUpgradeDiscount(bool silent)
{
    if (!silent && m_busy)
        co_return;
    QPointer<UpgradeCheckoutPageState> self(this);
    if (!silent)
        setBusy(true);
    const QString from = m_current ? m_current->oid.value_or(QString()) : QString();
    const std::optional<QString> pid = m_target ? m_target->pid : std::nullopt;
    const UpgradeDiscount answer = co_await m_s.orders.fetchUpgradeDiscount(from, m_devices, pid);
    if (!self || self->isDisposed())
        co_return;
    if (answer.ok) {
        m_discountCents = answerCents(answer.data, "discount");
        m_priceCents = answerCents(answer.data, "price");
        const QJsonValue dynamic = answer.data.value(QLatin1String("dynamic"));
        // An explicit "dynamic" value decides. If the field is absent, pricing counts as dynamic
        // exactly when the answer carries a price, so an answer with only a discount turns it off.
        m_dynamicPricing = dynamic.isUndefined() ? m_priceCents.has_value() : isTruthy(dynamic.toVariant());
    } else {
        m_upgradeable = false;
    }
    if (!silent)
        setBusy(false);
    Q_EMIT changed();
}

bool UpgradeCheckoutPageState::expired() const
{
    return m_current && m_current->state == QLatin1String(kOrderStateDisable);
}

QString UpgradeCheckoutPageState::storeButtonText() const
{
    if (expired())
        return m_s.texts.translate(QStringLiteral("plan_expired_button"));
    // The first key has a more exact text for a plan that has not expired; the second stands in
    // where a translation lacks it.
    return m_s.texts.translateFirstOf({QStringLiteral("plan_not_upgradeable_button"), QStringLiteral("plan_expired_button")});
}

QString UpgradeCheckoutPageState::orderLine(qint64 link, qint64 flow) const
{
    // A negative flow means no data limit, while 0 is formatted as a size like any other amount.
    const QString data = flow < 0 ? m_s.texts.translate(QStringLiteral("unlimited")) : formatByteSize(double(flow));
    return planDevicesText(m_s.texts, link) + QStringLiteral(",  ")
           + translated(m_s.texts, trKey("plan_data"), {{QStringLiteral("data"), data}});
}

QString UpgradeCheckoutPageState::currentLine() const
{
    return m_current ? orderLine(m_current->link, m_current->flow) : QString();
}

QString UpgradeCheckoutPageState::tradeInText() const
{
    // Only a missing discount reads as not applicable; a discount of 0 is shown as money.
    const QString amount = m_discountCents ? formatMoney(*m_discountCents)
                                           : m_s.texts.translate(QStringLiteral("not_applicable"));
    return translated(m_s.texts, trKey("plan_trade_in_amount"), {{QStringLiteral("amount"), amount}});
}

QVariantList UpgradeCheckoutPageState::candidates() const
{
    QVariantList list;
    const QString lang = m_s.texts.language();
    for (const Plan &plan : m_candidates)
        list.append(QVariantMap{{QStringLiteral("text"), plan.name(lang) + QStringLiteral(", ") + orderLine(plan.link, plan.flow)},
                                {QStringLiteral("vip"), isVipPlan(plan)}});
    return list;
}

// The index counts in the order of candidates(), and -1 stands for no target or one no longer
// listed. Both pid and id must match, so plans sharing a pid are told apart.
int UpgradeCheckoutPageState::targetIndex() const
{
    if (!m_target)
        return -1;
    for (qsizetype i = 0; i < m_candidates.size(); ++i)
        if (m_candidates[i].pid == m_target->pid && m_candidates[i].id == m_target->id)
            return int(i);
    return -1;
}

// Takes an index in the order of candidates() and refuses it while a call runs, so the target does
// not change under a price request or a payment.
void UpgradeCheckoutPageState::selectTarget(int index)
{
    if (m_busy || index < 0 || index >= m_candidates.size())
        return;
    const Plan &chosen = m_candidates[index];
    // Compared before m_target is replaced. Choosing a plan with the same pid keeps the device
    // count; another pid starts from the devices it includes.
    if (!m_target || m_target->pid != chosen.pid)
        m_devices = includedDevices(chosen.link);
    m_target = chosen;
    Q_EMIT changed();
    if (m_dynamicPricing)
        startDetached(loadUpgradeDiscount());
}

QString UpgradeCheckoutPageState::deviceText() const
{
    return translated(m_s.texts, m_devices == 1 ? trKey("checkout_device") : trKey("checkout_device_plural"),
                      {{QStringLiteral("count"), m_devices}});
}

bool UpgradeCheckoutPageState::canAddDevice() const
{
    return !m_busy && m_target && vx::canAddDevice(*m_target, m_devices, m_maxExtraDevices);
}

bool UpgradeCheckoutPageState::canRemoveDevice() const
{
    return !m_busy && m_target && vx::canRemoveDevice(*m_target, m_devices);
}

// Callers have already checked the new count. The signal goes out before the price request, so the
// new count shows without waiting for the answer.
void UpgradeCheckoutPageState::devicesChanged(qint64 devices)
{
    m_devices = devices;
    Q_EMIT changed();
    if (m_dynamicPricing)
        startDetached(loadUpgradeDiscount());
}

void UpgradeCheckoutPageState::addDevice()
{
    if (canAddDevice())
        devicesChanged(m_devices + 1);
}

void UpgradeCheckoutPageState::removeDevice()
{
    if (canRemoveDevice())
        devicesChanged(m_devices - 1);
}

// Without a target the total is a known 0; no value means that the price could not be worked out.
std::optional<qint64> UpgradeCheckoutPageState::totalCents() const
{
    return m_target ? totalPriceCents(*m_target, m_devices) : std::optional<qint64>(0);
}

// A price from the service wins over the page's own sum, though a negative one counts as unknown.
// Otherwise the discount comes off the total: 12000 less 4500 gives 7500 cents, and a missing
// discount takes off nothing.
std::optional<qint64> UpgradeCheckoutPageState::toPayCents() const
{
    if (m_priceCents)
        return *m_priceCents >= 0 ? m_priceCents : std::nullopt;
    const std::optional<qint64> total = totalCents();
    return total ? checkedDifference(*total, m_discountCents.value_or(0)) : std::nullopt;
}

QString UpgradeCheckoutPageState::totalText() const
{
    return translated(m_s.texts, trKey("plan_upgrade_total"), {{QStringLiteral("amount"), moneyOrUnavailable(m_s.texts, totalCents())}});
}

QString UpgradeCheckoutPageState::toPayText() const
{
    TrOptions options;
    options.params = {{QStringLiteral("amount"), moneyOrUnavailable(m_s.texts, toPayCents())}};
    QStringList keys{QStringLiteral("plan_upgrade_difference")};
    // With a price from the service the amount is no longer a plain difference, so its own wording
    // is tried first, with the general one as fallback.
    if (m_priceCents)
        keys.prepend(QStringLiteral("plan_upgrade_price_total"));
    return m_s.texts.translateFirstOf(keys, options);
}

QString UpgradeCheckoutPageState::checkoutMessage() const
{
    TrOptions options;
    // An empty default makes a translation without this note give empty text.
    options.defaultText = QLatin1String("");
    return m_s.texts.translate(QLatin1String(kUpgradeCheckoutNoteKey), options);
}

// Explains why an upgrade is refused for its size. With a minimum of 1000 cents, 750 to pay gives
// a message naming "10.0", while exactly 1000 gives none. An unknown amount gives none either.
QString UpgradeCheckoutPageState::minAmountText() const
{
    const std::optional<qint64> toPay = toPayCents();
    if (!toPay || *toPay >= m_minCents)
        return {};
    return translated(m_s.texts, trKey("plan_upgrade_min_amount_msg"), {{QStringLiteral("amount"), plainAmount(m_minCents)}});
}

// The amount to pay may come from the service, so the page's own total and the device maximum are
// required separately; both must exist even if a price is given.
bool UpgradeCheckoutPageState::canUpgrade() const
{
    const std::optional<qint64> toPay = toPayCents();
    return !m_busy && m_target && toPay && *toPay >= m_minCents && totalCents()
           && maxDeviceCount(*m_target, m_maxExtraDevices);
}

void UpgradeCheckoutPageState::upgrade()
{
    startDetached(openUpgradeCheckout());
}

void UpgradeCheckoutPageState::openStore()
{
    m_s.moves.replaceWith(RouteId::Store, {});
}

QCoro::Task<> UpgradeCheckoutPageState::openUpgradeCheckout()
{
    if (!canUpgrade())
        co_return;
    QPointer<UpgradeCheckoutPageState> self(this);
    const std::optional<QString> method = co_await choosePaymentMethod(
        m_s.methods, m_s.events,
        {m_s.config.value(QString::fromLatin1(kConfigPaymentMethods)),
         m_s.config.value(QString::fromLatin1(kConfigRecommendedPaymentMethods))},
        [self] { return !self.isNull(); });
    if (!method)
        co_return;
    co_await submitUpgrade(*method);
}

// Tests account, busy flag and target again, because they may have changed while the picker was
// open. Payment runs in a separate coroutine, so its many early exits all come back here and
// release the flag.
QCoro::Task<> UpgradeCheckoutPageState::submitUpgrade(QString method)
{
    if (!m_s.user.isAccountValid()) {
        m_s.notices.promptAccountRequired();
        co_return;
    }
    if (m_busy || !m_target)
        co_return;
    QPointer<UpgradeCheckoutPageState> self(this);
    // The guard holds until the payment call has ended, so no second payment starts meanwhile.
    setBusy(true);
    co_await payForUpgrade(std::move(method));
    if (self)
        setBusy(false);
}

QCoro::Task<> UpgradeCheckoutPageState::payForUpgrade(QString method)
{
    QPointer<UpgradeCheckoutPageState> self(this);
    // Copied before any wait: the pay request and the payment page must name the same order, even
    // if m_current changes in between.
    const QString fromOid = m_current ? m_current->oid.value_or(QString()) : QString();
    QJsonObject params{{QStringLiteral("pid"), m_target->pid.value_or(QString())},
                       {QStringLiteral("currency"), QJsonValue(QJsonValue::Null)},
                       {QStringLiteral("link"), extraDeviceText(m_devices, includedDevices(m_target->link))}};
    // An order without an id is left out of the request instead of being sent as an empty string.
    if (!fromOid.isEmpty())
        params.insert(QStringLiteral("upgrading_from_oid"), fromOid);
    // Taken as a reference before the wait, so the busy popup can be closed even when the page has
    // gone; only after that is the page tested.
    StoreNotices &notices = m_s.notices;
    const int popup = notices.showBusy();
    const StoreResult paid = co_await m_s.store.pay(method, params);
    notices.closeBusy(popup);
    if (!self || self->isDisposed())
        co_return;
    if (!paid.ok) {
        if (!paid.signedOut && !paid.skipped)
            notices.showFailure(QStringLiteral("checkout_failed"), paid.message);
        co_return;
    }
    const bool paymentPage = m_s.navigation.hasPage(RouteId::PaymentPending);
    PageMoves &moves = m_s.moves;
    // Named first: a temporary inside the awaited expression is not safe to destroy there.
    PayAnswerPorts ports{m_s.links, m_s.events, notices, m_s.texts, paymentPage, [self] { return !self.isNull(); }};
    QCoro::Task<std::optional<QVariantMap>> follow = followPayAnswer(paid.data, method, std::move(ports));
    std::optional<QVariantMap> pageArgs = co_await std::move(follow);
    if (!self || !pageArgs || !paymentPage)
        co_return;
    // followPayAnswer() is not given the order being upgraded, so its id is added here for the
    // payment page.
    pageArgs->insert(QStringLiteral("fromOid"), fromOid);
    moves.replaceWith(RouteId::PaymentPending, *pageArgs);
}

} // namespace vx
