/*
 * Copies the plan's remaining time, data text and points out of the user model on each of its
 * changes, and decides from them which side of the card shows. Between changes, a timer in the
 * last hour lowers the copied time by itself, and the next change overwrites it with the model's
 * value. The end date and time are not copied but read from the model on demand. Views learn of
 * updates through one shared signal.
 */
#include "screens/account/account_status_card_state.h"

#include "account/user_model.h"
#include "screens/account/account_page_ports.h"

#include <QTimer>

namespace vx {

namespace {

// Compared letter by letter with the model's formatted text, so a change to that format would stop
// exhausted data from being noticed.
constexpr auto kExhaustedData = "0 B";

// Gives nothing without a user, without an end time or with an invalid one. The conversion to
// local time can move the day: 20:00 UTC is 04:00 of the next day at UTC+8.
std::optional<QDateTime> planEnd(const UserModel &user)
{
    const std::optional<User> &record = user.user();
    if (!record || !record->endTime || !record->endTime->isValid())
        return std::nullopt;
    return record->endTime->toLocalTime();
}

} // namespace

AccountStatusCardState::AccountStatusCardState(UserModel &user, AccountNavigation &navigation, QObject *parent)
    : PageState(parent), m_user(user), m_navigation(navigation)
{
}

void AccountStatusCardState::onStart()
{
    trackConnection(connect(&m_user, &UserModel::changed, this, &AccountStatusCardState::userChanged));
    // The signal reports only later changes, so the fields are filled once from the model's
    // present state.
    userChanged();
}

QString AccountStatusCardState::expiryDate() const
{
    const auto end = planEnd(m_user);
    return end ? end->toString(QStringLiteral("yyyy/MM/dd")) : QString();
}

QString AccountStatusCardState::expiryTime() const
{
    const auto end = planEnd(m_user);
    return end ? end->toString(QStringLiteral("HH:mm")) : QString();
}

bool AccountStatusCardState::pointsOpen() const
{
    return m_navigation.hasPage(RouteId::Share);
}

void AccountStatusCardState::userChanged()
{
    if (isDisposed())
        return;
    m_dataText = m_user.remainingDataText();
    m_dataExhausted = m_dataText == QLatin1String(kExhaustedData);
    m_points = m_user.user() ? m_user.user()->point : 0;
    m_remaining = m_user.remainingTime();
    // Less than a whole second counts as expired: 1000 ms is still running, 999 ms is not.
    if (m_remaining >= std::chrono::seconds(1)) {
        m_expired = false;
        // An existing timer is kept, so repeated changes in the last hour do not stack up several
        // countdowns.
        if (m_remaining < std::chrono::hours(1) && !m_countdown) {
            m_countdown = createTimer(kTick, false, [this] { tick(); });
            m_countdown->start();
        }
    } else {
        m_expired = true;
        stopCountdown();
    }
    // An exhausted side shows by itself; otherwise the user's last choice stays.
    if (!m_expired && m_dataExhausted)
        m_showData = true;
    else if (m_expired && !m_dataExhausted)
        m_showData = false;
    Q_EMIT changed();
}

void AccountStatusCardState::stopCountdown()
{
    if (!m_countdown)
        return;
    m_countdown->stop();
    // This can run inside the timer's own callback, where deleting it directly would destroy the
    // object still emitting. The pointer is cleared at once because countingDown reads it.
    m_countdown->deleteLater();
    m_countdown = nullptr;
}

void AccountStatusCardState::tick()
{
    if (!m_countdown)
        return;
    // From 150 seconds the ticks leave 90, then 30, and the third marks the plan expired. The
    // limit just above one tick keeps the remaining time from reaching zero or below.
    if (m_remaining < std::chrono::seconds(61)) {
        stopCountdown();
        m_expired = true;
    } else {
        m_remaining -= kTick;
    }
    Q_EMIT changed();
}

// The choice lasts until a model change finds exactly one side exhausted, which then takes over.
void AccountStatusCardState::flip()
{
    m_showData = !m_showData;
    Q_EMIT changed();
}

void AccountStatusCardState::openPoints()
{
    if (pointsOpen())
        m_navigation.openRoute(RouteId::Share, {});
}

} // namespace vx
