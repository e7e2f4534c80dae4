/*
 * Drives the page on which a user moves from one order in force to another. Account and order
 * changes emit ordersChanged and give a pending reload its chance to run, while orders() builds
 * the rows afresh from the live lists and the chosen, current and busy members. Choosing a row
 * leads through confirmAndSwitch to confirmPlanSwitch, which keeps the page busy until the account
 * answers. The page can be destroyed while a coroutine waits, so each takes a QPointer to itself
 * before its first co_await.
 */
#include "screens/shared/plan_switch_page_state.h"

#include "core/app_statics.h"
#include "core/async.h"
#include "core/remote_config.h"
#include "platform/event_log.h"
#include "screens/shared/plan_cards.h"
#include "screens/shared/store_ports.h"

#include <QPointer>

#include <algorithm>

namespace vx {

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// A null status counts as on, so outside review mode only a value that is set and not truthy hides
// the upgrade.
bool upgradeOffered(const ConfigValues &config)
{
    const QString status = config.value(QString::fromLatin1(kConfigPlanUpgradeStatus));
    return !appReviewMode(config) && (status.isNull() || isTruthy(status));
}

} // namespace

QString orderDaysText(const Translator &texts, qint64 seconds)
{
    // A time already past comes in negative and is shown as 0 days. Otherwise 90000 seconds gives
    // 1 day with 3600 left over, so "1" and "+", while 172800 gives 2 with no plus.
    seconds = std::max<qint64>(seconds, 0);
    TrOptions options;
    options.params = {{QStringLiteral("days"), seconds / kSecondsPerDay},
                      {QStringLiteral("day_unit"), texts.translate(QStringLiteral("day_unit"))},
                      {QStringLiteral("day_plus"), seconds % kSecondsPerDay != 0 ? QStringLiteral("+") : QString()}};
    return texts.translateFirstOf({QStringLiteral("plan_switch_days_remain_plus"), QStringLiteral("plan_switch_days_remain")},
                                  options);
}

PlanSwitchPageState::PlanSwitchPageState(StoreAccount &user, PlanOrders &access, StoreNotices &notices,
                                         StoreNavigation &navigation, EventLog &events, const Translator &texts,
                                         const ConfigValues &config, ClockSource clock, QObject *parent)
    : PageState(parent)
    , m_user(user)
    , m_access(access)
    , m_notices(notices)
    , m_navigation(navigation)
    , m_events(events)
    , m_texts(texts)
    , m_config(config)
    , m_clock(std::move(clock))
{
}

void PlanSwitchPageState::onStart()
{
    trackConnection(m_user.onChanged(this, [this] { userChanged(); }));
    trackConnection(m_access.onChanged(this, [this] {
        Q_EMIT ordersChanged();
        // A reload put off while the orders were loading is due now.
        if (m_reloadPending)
            startDetached(reload());
    }));
    // The page's first look at the user loads once when signed in.
    userChanged();
}

void PlanSwitchPageState::userChanged()
{
    const bool signedIn = m_user.isAccountValid();
    // Only the step from signed out to signed in asks for a reload, and m_wasSignedIn starts false
    // so that a user already signed in counts as that step. The first operand keeps a request that
    // was put off from being lost on the next change.
    m_reloadPending = m_reloadPending || (!m_wasSignedIn && signedIn);
    m_wasSignedIn = signedIn;
    m_currentOid = m_user.currentOid();
    Q_EMIT ordersChanged();
    // Runs on every user change, mostly to no effect; this is also what retries a reload put off
    // because the account was busy.
    startDetached(reload());
}

QCoro::Task<> PlanSwitchPageState::reload()
{
    // Leaving here keeps m_reloadPending set, so the next user or order change tries again.
    if (!m_reloadPending || m_user.accountBusy() || m_access.ordersLoading())
        co_return;
    // Lowered before the calls below, because a change they signal leads back into reload, which
    // must then find nothing to do.
    m_reloadPending = false;
    QPointer<PlanSwitchPageState> self(this);
    m_access.refreshOrders();
    const UserResult refreshed = co_await m_user.refreshWithDevices();
    // After a failed refresh the device count stays as it was, and the request is not raised again
    // until the next sign-in.
    if (!self || !refreshed.ok)
        co_return;
    m_deviceCount = m_user.deviceCount();
    m_currentOid = m_user.currentOid();
    Q_EMIT ordersChanged();
}

bool PlanSwitchPageState::loading() const
{
    return m_access.ordersLoading();
}

QVariantList PlanSwitchPageState::orders() const
{
    // Read once, so that all rows count their days from the same moment.
    const QDateTime now = m_clock();
    const bool upgrade = upgradeOffered(m_config) && m_navigation.hasPage(RouteId::PlanUpgrade);
    // A confirmed choice carries the check mark while its switch runs; without one the mark sits
    // on the current order.
    const std::optional<QString> checkedOid = m_chosenOid ? m_chosenOid : m_currentOid;
    const QList<Order> enabled = m_access.enabledOrders();
    const QList<Order> disabled = m_access.disabledOrders();
    QVariantList rows;
    for (bool inForce : {true, false}) {
        for (const Order &order : inForce ? enabled : disabled) {
            // Two empty optionals compare equal, so order.oid is tested first; otherwise an order
            // without an id would pass as current whenever no current id is known. The current
            // order and ended ones count to their end, or 0 without one. For another order in
            // force a time of 43200 minutes becomes 2592000 seconds, shown as 30 days.
            const bool current = inForce && order.oid && order.oid == m_currentOid;
            // Another order in force counts its whole plan; its time is in minutes.
            const qint64 seconds = (current || !inForce) ? (order.end ? now.secsTo(*order.end) : 0) : order.time * 60;
            rows.append(QVariantMap{
                {QStringLiteral("oid"), order.oid.value_or(QString())},
                {QStringLiteral("name"), order.name},
                {QStringLiteral("daysText"), orderDaysText(m_texts, seconds)},
                {QStringLiteral("devicesText"), planDevicesText(m_texts, order.link)},
                {QStringLiteral("payTimeText"), order.payTime ? order.payTime->toLocalTime().toString(QStringLiteral("yyyy/MM/dd"))
                                                              : m_texts.translate(QStringLiteral("not_applicable"))},
                {QStringLiteral("inForce"), inForce},
                {QStringLiteral("current"), current},
                {QStringLiteral("selectable"), inForce && !current && !m_busy},
                {QStringLiteral("checked"), order.oid && order.oid == checkedOid},
                {QStringLiteral("showUpgrade"), current && upgrade && order.app == appWord()}});
        }
    }
    return rows;
}

// Looks only among the enabled orders, so the id of an ended one gives none. The result is a copy
// and does not depend on the list staying unchanged.
std::optional<Order> PlanSwitchPageState::orderInForce(const QString &oid) const
{
    const QList<Order> enabled = m_access.enabledOrders();
    const auto found = std::find_if(enabled.begin(), enabled.end(), [&oid](const Order &o) { return o.oid == oid; });
    return found != enabled.end() ? std::optional<Order>(*found) : std::nullopt;
}

void PlanSwitchPageState::chooseOrder(const QString &oid)
{
    startDetached(confirmAndSwitch(oid));
}

void PlanSwitchPageState::openUpgrade()
{
    if (m_navigation.hasPage(RouteId::PlanUpgrade))
        m_navigation.openRoute(RouteId::PlanUpgrade, {});
}

// The id is taken by value because the coroutine outlives the call that started it, and a
// reference could dangle once the dialog suspends it.
QCoro::Task<> PlanSwitchPageState::confirmAndSwitch(QString oid)
{
    const std::optional<Order> order = orderInForce(oid);
    // Checked against the live state, as the row the user tapped may have been drawn before the
    // orders changed.
    if (!order || order->oid == m_currentOid || m_busy)
        co_return;
    // The body warns only when the plan allows fewer devices than the user has: 2 allowed with 3
    // in use gets the text, 3 with 3 gets none.
    const QString body = order->link < m_deviceCount ? m_texts.translate(QStringLiteral("switch_plan_confirm_body")) : QString();
    QPointer<PlanSwitchPageState> self(this);
    const bool confirmed = co_await m_notices.confirm(QStringLiteral("plan_switch_title"), body);
    if (!self || !confirmed)
        co_return;
    // Set only after the confirmation, so declining leaves the check mark where it was.
    m_chosenOid = oid;
    Q_EMIT ordersChanged();
    co_await confirmPlanSwitch();
}

void PlanSwitchPageState::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
    // The rows' "selectable" depends on m_busy, so they have to be read again too.
    Q_EMIT ordersChanged();
}

QCoro::Task<> PlanSwitchPageState::confirmPlanSwitch()
{
    if (m_busy || !m_chosenOid)
        co_return;
    QPointer<PlanSwitchPageState> self(this);
    setBusy(true);
    const QString oid = *m_chosenOid;
    const int popup = m_notices.showBusy();
    const UserResult switched = co_await m_user.switchPlan(oid);
    m_notices.closeBusy(popup);
    m_events.logEvent(QString::fromLatin1(kEventSwitchPlan), {});
    if (!self)
        co_return;
    // Dropped on success and failure alike, which returns the check mark to m_currentOid: the new
    // order after a switch, the old one otherwise.
    m_chosenOid.reset();
    if (switched.ok) {
        m_deviceCount = m_user.deviceCount();
        m_currentOid = m_user.currentOid();
    }
    // Comes after the members are updated, because its ordersChanged makes the view read the rows
    // again.
    setBusy(false);
    // A result marked as signed out or skipped shows no notice at all.
    if (switched.ok)
        m_notices.showSuccess(QStringLiteral("plan_switch_success_title"));
    else if (!switched.signedOut && !switched.skipped)
        m_notices.showFailure(QStringLiteral("plan_switch_failed_title"), switched.message);
}

} // namespace vx
