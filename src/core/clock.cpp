#include "core/clock.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace vx {

namespace {

class SystemOneShot final : public OneShotTimer
{
public:
    explicit SystemOneShot(std::function<void()> onTimeout)
    {
        m_timer.setSingleShot(true);
        // A coarse timer may fire up to 5 % early, before the deadline it stands for.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(onTimeout));
    }
    void start(std::chrono::milliseconds delay) override { m_timer.start(delay); }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

} // namespace

std::unique_ptr<OneShotTimer> SystemTimers::makeTimer(std::function<void()> onTimeout)
{
    return std::make_unique<SystemOneShot>(std::move(onTimeout));
}

QCoro::Task<> SystemTimers::sleep(std::chrono::milliseconds delay)
{
    // Timed on the monotonic clock too: a wait must never end before its stated time.
    QElapsedTimer elapsed;
    elapsed.start();
    for (qint64 left = delay.count(); left > 0; left = delay.count() - elapsed.elapsed()) {
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(std::chrono::milliseconds(left));
        co_await timer;
    }
}

} // namespace vx
