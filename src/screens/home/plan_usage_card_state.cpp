/*
 * Turns the account's remaining time and data into the card's texts and flags, and acts when
 * either has run out. refresh reads the account and picks a case by the time left: whole days, a
 * running countdown, or expired. The countdown coroutine calls tick each second, which lowers
 * m_remaining without asking the account again. Coroutines can outlive the object, so they test a
 * QPointer before touching it after a wait; the generation number and m_disposed end those no
 * longer wanted.
 */
#include "screens/home/plan_usage_card_state.h"

#include "core/async.h"
#include "core/clock.h"
#include "core/latin1.h"
#include "ui/countdown_text.h"
#include "vpn/vpn_controller.h"

#include <QPointer>

namespace vx {

using namespace std::chrono_literals;

PlanUsageCardState::PlanUsageCardState(Ports ports, QObject *parent) : QObject(parent), m_p(ports) {}

PlanUsageCardState::~PlanUsageCardState()
{
    dispose();
}

void PlanUsageCardState::start()
{
    m_p.account.onChanged(this, [this] { refresh(); });
    m_p.texts.onChanged(this, [this] { Q_EMIT changed(); });
    refresh();
}

void PlanUsageCardState::dispose()
{
    m_disposed = true;
    cancelCountdown();
}

QString PlanUsageCardState::timeText() const
{
    if (!m_dayMode)
        return m_clockText;
    return m_p.texts.translateFirstOf({latin1(usagecard::kDaysPlus), latin1(usagecard::kDays)},
                                      {{QStringLiteral("days"), m_days},
                                       {QStringLiteral("day_unit"), m_p.texts.translateFirstOf({latin1(usagecard::kDayUnit)})},
                                       {QStringLiteral("day_plus"), m_dayPlus ? QStringLiteral("+") : QString()}});
}

void PlanUsageCardState::refresh()
{
    if (m_disposed)
        return;
    m_remaining = m_p.account.remainingTime();
    m_dataText = m_p.account.remainingDataText();

    m_dataOut = m_p.account.dataUsedUp();
    if (m_dataOut)
        stopTunnelWhenHostKnown();

    const auto day = std::chrono::duration_cast<std::chrono::milliseconds>(24h);
    if (m_remaining >= day) {
        m_dayMode = true;
        m_days = m_remaining / day;
        // The rest is cut to whole seconds: 50 h gives 2 days with a plus, 48 h and 500 ms gives 2
        // without.
        m_dayPlus = std::chrono::duration_cast<std::chrono::seconds>(m_remaining % day).count() != 0;
        m_timeOut = false;
        cancelCountdown();
    } else if (m_remaining >= 1s) {
        // A running countdown is left going and takes the new m_remaining at its next tick;
        // restarting it at each refresh would put that tick off.
        if (!m_countingDown) {
            m_dayMode = false;
            m_clockText = countdownText(m_remaining);
            m_timeOut = false;
            startCountdown();
        }
    } else {
        m_dayMode = false;
        m_clockText = countdownText(0ms);
        timeRunOut();
        cancelCountdown();
        stopTunnelWhenHostKnown();
    }

    // If just one side has run out, that side is shown; with both or neither out, the user's
    // choice stays.
    if (!m_timeOut && m_dataOut)
        m_showData = true;
    else if (m_timeOut && !m_dataOut)
        m_showData = false;
    Q_EMIT changed();
}

void PlanUsageCardState::toggleShown()
{
    m_showData = !m_showData;
    Q_EMIT changed();
}

void PlanUsageCardState::startCountdown()
{
    m_countingDown = true;
    // The new number also retires a loop that is still asleep: after start, cancel and start it
    // holds 1 while the member is 3.
    startDetached(countdown(++m_countdownGeneration));
}

void PlanUsageCardState::cancelCountdown()
{
    m_countingDown = false;
    ++m_countdownGeneration;
}

QCoro::Task<> PlanUsageCardState::countdown(int generation)
{
    const QPointer<PlanUsageCardState> self(this);
    Clock &clock = m_p.clock;
    for (;;) {
        QCoro::Task<> second = clock.sleep(1s);
        co_await std::move(second);
        if (!self || self->m_countdownGeneration != generation)
            co_return;
        if (!self->tick())
            co_return;
    }
}

// With 1 second left m_remaining becomes 0 and the loop goes on; expiry follows one tick later,
// when s is 0.
bool PlanUsageCardState::tick()
{
    const qint64 s = std::chrono::duration_cast<std::chrono::seconds>(m_remaining).count();
    if (s < 1) {
        cancelCountdown();
        timeRunOut();
        m_showData = false;
        Q_EMIT changed();
        stopTunnelWhenHostKnown();
        return false;
    }
    m_remaining = std::chrono::seconds(s - 1);
    m_clockText = countdownText(m_remaining);
    Q_EMIT changed();
    return true;
}

void PlanUsageCardState::stopTunnelWhenHostKnown()
{
    // Before any API host has answered, the record may be stale: the tunnel is left alone.
    if (m_p.hosts.hostChosen())
        startDetached(m_p.vpn.disconnectTunnel());
}

void PlanUsageCardState::timeRunOut()
{
    m_timeOut = true;
    startDetached(offerPlanExpired());
}

QCoro::Task<> PlanUsageCardState::offerPlanExpired()
{
    const QPointer<PlanUsageCardState> self(this);
    // The copy keeps the service references in the coroutine's frame, usable after the object is
    // gone.
    Ports p = m_p;
    const std::optional<QString> order = p.account.orderId();
    const bool accountValid = p.account.isAccountValid();
    if (m_dialogPending || !order || order->isEmpty())
        co_return;
    // Tasks are made before they are awaited: no temporary lives across the suspension.
    QCoro::Task<QString> reading = p.expiry.noticedOrder();
    const QString noticed = co_await std::move(reading);
    // Several refreshes can wait for this read together; the second look at m_dialogPending lets
    // just one of them open the prompt.
    if (!self || self->m_disposed || noticed == *order || self->m_dialogPending)
        co_return;
    self->m_dialogPending = true;
    Q_EMIT self->changed();

    QCoro::Task<> pause = p.clock.sleep(350ms);
    co_await std::move(pause);
    if (!self || self->m_disposed)
        co_return;
    QCoro::Task<std::optional<QString>> prompt = p.dialogs.askPlanExpired(accountValid);
    const std::optional<QString> route = co_await std::move(prompt);
    // Recorded once the prompt is answered, even if the card is gone by then; m_dialogPending
    // stays set until the write ends, so no second offer slips in between.
    QCoro::Task<> keep = p.expiry.setNoticedOrder(*order);
    co_await std::move(keep);
    if (self) {
        self->m_dialogPending = false;
        Q_EMIT self->changed();
    }
    if (route)
        p.navigation.dispatchAction(*route);
}

} // namespace vx
