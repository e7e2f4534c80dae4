/*
 * Changes the fakes' state by hand and signals it, so that a test decides what the pages see and
 * when. A ledger call is recorded before it waits, then parks on the current gate while `holding`
 * is set, and release() lets it finish.
 */
#include "support/points_fakes.h"


namespace vx::test {

void FakePointsAccount::signIn(const QString &uid, qint64 points, const QString &type)
{
    User user;
    user.uid = uid;
    user.point = points;
    user.type = type;
    user.token = QStringLiteral("token-") + uid;
    record = user;
    valid = true;
    Q_EMIT changed();
}

void FakePointsAccount::signOut()
{
    record.reset();
    valid = false;
    Q_EMIT changed();
}

void FakePointsLedger::release()
{
    holding = false;
    // The new gate is in place before the old one opens, so a call held later waits for the next
    // release. The local pointer keeps the old gate alive while it opens.
    const std::shared_ptr<Latch> gate = m_gate;
    m_gate = std::make_shared<Latch>();
    gate->open();
}

QCoro::Task<StoreResult> FakePointsLedger::answerWhenReleased()
{
    if (holding) {
        const std::shared_ptr<Latch> gate = m_gate;
        co_await gate->wait();
    }
    // Read after the wait, so an answer set while the call is held is the one returned.
    co_return answer;
}

QCoro::Task<StoreResult> FakePointsLedger::checkIn()
{
    ++checkIns;
    const StoreResult result = co_await answerWhenReleased();
    co_return result;
}

QCoro::Task<StoreResult> FakePointsLedger::redeemPoints(QString pid)
{
    redeemed << pid;
    const StoreResult result = co_await answerWhenReleased();
    co_return result;
}

QCoro::Task<> FakePointsLedger::loadPointsHistory()
{
    ++historyLoads;
    co_return;
}

StoreResult FakePointsLedger::refusal(const QString &message)
{
    StoreResult result;
    result.message = message;
    result.error = std::make_exception_ptr(std::runtime_error(message.toStdString()));
    return result;
}

void FakeCheckInOrders::addFreeOrder(const QDateTime &paid)
{
    Order order;
    order.type = QStringLiteral("free");
    order.payTime = paid;
    list.append(order);
    Q_EMIT changed();
}

} // namespace vx::test
