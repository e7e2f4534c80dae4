/*
 * Runs the check-in button as two flags, busy and checked-in, driven from two sides. Account and
 * order changes recompute the last check-in and restart a 24-hour timer; a press goes through a
 * config refresh, the ledger's check-in and then a success or failure path, which can start the
 * same timer. The timer and the press are coroutines that may outlive the object, so they keep a
 * shared alive flag and test it before touching members after a wait.
 */
#include "screens/shared/check_in_view_state.h"

#include "core/async.h"
#include "core/latin1.h"
#include "core/remote_config.h"
#include "store/points_model.h"

#include <QPointer>

#include <algorithm>

namespace vx {

namespace {

constexpr auto kCheckInCooldown = std::chrono::hours(24);

} // namespace

std::optional<QDateTime> lastCheckInOf(const QList<Order> &orders)
{
    std::optional<QDateTime> newest;
    for (const Order &order : orders) {
        // An order without a type counts as not free, and one without a pay time can't be dated;
        // with free orders paid on Monday and Wednesday, Wednesday is returned.
        if (order.type.value_or(QString()) != QLatin1String(kUserTypeFree) || !order.payTime)
            continue;
        if (!newest || *order.payTime > *newest)
            newest = order.payTime;
    }
    return newest;
}

CheckInViewState::CheckInViewState(Ports ports, QObject *parent) : PageState(parent), m_p(ports) {}

CheckInViewState::~CheckInViewState()
{
    *m_alive = false;
}

void CheckInViewState::onStart()
{
    trackConnection(m_p.account.onChanged(this, [this] { onCheckInUserChanged(); }));
    trackConnection(m_p.orders.onChanged(this, [this] { onCheckInUserChanged(); }));
    onCheckInUserChanged();
}

void CheckInViewState::onDispose()
{
    cancelCooldown();
}

void CheckInViewState::onCheckInUserChanged()
{
    if (isDisposed())
        return;
    if (!m_p.account.isAccountValid()) {
        cancelCooldown();
        m_lastCheckIn.reset();
        if (m_checkedIn) {
            m_checkedIn = false;
            Q_EMIT changed();
        }
        return;
    }
    const std::optional<QDateTime> candidate = lastCheckInOf(m_p.orders.orders());
    // The time moves forward but not back here: a check-in made in this run stays when the orders
    // still show an older one.
    if (candidate && (!m_lastCheckIn || *candidate > *m_lastCheckIn))
        m_lastCheckIn = candidate;
    if (m_lastCheckIn)
        startCheckInCooldown();
}

void CheckInViewState::startCheckInCooldown()
{
    // Ending the old timer first leaves one live generation. With a last check-in 20 hours ago the
    // new wait is 4 hours; with none known, it is the full 24.
    cancelCooldown();
    const QDateTime now = m_p.clock.now();
    const QDateTime end = m_lastCheckIn.value_or(now).addSecs(
        std::chrono::duration_cast<std::chrono::seconds>(kCheckInCooldown).count());
    if (now >= end)
        return;
    if (!m_checkedIn) {
        m_checkedIn = true;
        Q_EMIT changed();
    }
    startDetached(cooldown(std::chrono::milliseconds(now.msecsTo(end)), m_cooldownGeneration));
}

void CheckInViewState::cancelCooldown()
{
    // A sleeping timer isn't interrupted: it wakes at its time, sees another generation number and
    // leaves the flag alone.
    ++m_cooldownGeneration;
}

QCoro::Task<> CheckInViewState::cooldown(std::chrono::milliseconds wait, int generation)
{
    // The flag is copied into the coroutine because this object may be gone after the sleep; it
    // has to be tested before the members.
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_p.clock.sleep(wait);
    if (!*alive || generation != m_cooldownGeneration || isDisposed())
        co_return;
    m_checkedIn = false;
    Q_EMIT changed();
}

void CheckInViewState::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT changed();
}

QString CheckInViewState::configuredText(const char *key) const
{
    const QString configured = m_p.config.configText(latin1(key));
    return configured.isEmpty() ? m_p.texts.translate(latin1(key)) : configured;
}

void CheckInViewState::press()
{
    startDetached(startCheckIn());
}

QCoro::Task<> CheckInViewState::startCheckIn()
{
    if (!m_p.account.isAccountValid()) {
        m_p.notices.promptAccountRequired(false);
        co_return;
    }
    if (m_busy)
        co_return;
    // No wait lies between the busy test and this line, so a second press can't start another
    // check-in.
    setBusy(true);
    PointsNotices &notices = m_p.notices;
    const int busyPopup = notices.showBusy();
    const std::shared_ptr<bool> alive = m_alive;
    co_await m_p.config.refreshConfig();
    if (!*alive || isDisposed()) {
        // The popup is the app's, not the view's: it goes with the view.
        notices.closeBusy(busyPopup);
        co_return;
    }
    if (!isTruthy(m_p.config.configText(latin1(kConfigCheckInStatus)))) {
        setBusy(false);
        notices.closeBusy(busyPopup);
        notices.showFailure(QStringLiteral("checkin_off_title"), configuredText(kConfigCheckInOffMsg));
        co_return;
    }
    const StoreResult result = co_await m_p.ledger.checkIn();
    notices.closeBusy(busyPopup);
    if (!*alive || isDisposed())
        co_return;
    if (result.ok) {
        // The advert follows a check-in that happened, once its popup is closed.
        PointsSurroundings &surroundings = m_p.surroundings;
        // This object may be destroyed while the success popup is open, so the advert afterwards
        // uses the reference taken before the wait.
        QCoro::Task<> closed = onCheckInSucceeded();
        co_await std::move(closed);
        surroundings.showInterstitialAd(latin1(kCheckInAdEvent));
        co_return;
    }
    setBusy(false);
    // A sign-out has already told the user; nothing else is shown.
    if (!result.signedOut && !result.skipped)
        onCheckInFailed(result.message);
}

QCoro::Task<> CheckInViewState::onCheckInSucceeded()
{
    if (m_p.account.isNewUser())
        m_p.account.setIsNewUser(false);
    // Busy ends before the success popup is waited for; the time set next makes the cooldown run
    // its full 24 hours.
    setBusy(false);
    m_lastCheckIn = m_p.clock.now();
    startCheckInCooldown();
    m_p.surroundings.logEvent(latin1(kCheckInEvent), {{QStringLiteral("value"), 1}});
    const QString message = configuredText(kConfigCheckInSuccessMsg);
    QCoro::Task<> closed = m_p.notices.showSuccess(QStringLiteral("checkin_success_title"), message);
    co_await std::move(closed);
}

void CheckInViewState::onCheckInFailed(const QString &message)
{
    QVariantMap parameters{{QStringLiteral("value"), 0}};
    if (message == QLatin1String(kCheckInNotAccess)) {
        m_p.notices.showUpgradeOrShare(true, QStringLiteral("checkin_not_needed_title"),
                                       m_p.texts.translate(QStringLiteral("checkin_not_needed_msg")));
        parameters.insert(QStringLiteral("type"), QStringLiteral("not needed"));
    } else if (message == QLatin1String(kCheckInAlreadyDone)) {
        // When no last check-in is known, this counts 24 hours from now and leaves m_lastCheckIn
        // unset.
        startCheckInCooldown();
        m_p.notices.showUpgradeOrShare(true, QStringLiteral("checked_in_title"),
                                       m_p.texts.translate(QStringLiteral("checked_in_msg")));
        parameters.insert(QStringLiteral("type"), QStringLiteral("checked in"));
    } else {
        // Any other message is shown as it came, and its event carries value 0 without a type.
        m_p.notices.showUpgradeOrShare(false, QStringLiteral("checkin_failed_title"), message);
    }
    m_p.surroundings.logEvent(latin1(kCheckInEvent), parameters);
}

} // namespace vx
