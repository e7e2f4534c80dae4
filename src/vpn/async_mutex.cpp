#include "vpn/async_mutex.h"

#include <QCoreApplication>
#include <QTimer>

namespace vx {

bool AsyncMutex::tryLock()
{
    if (m_locked)
        return false;
    m_locked = true;
    return true;
}

void AsyncMutex::unlock()
{
    if (m_waiters.empty()) {
        m_locked = false;
        return;
    }
    // Ownership moves to the first waiter; it resumes from the event loop so the
    // releasing coroutine finishes its own step first.
    const std::coroutine_handle<> next = m_waiters.front();
    m_waiters.pop_front();
    QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
}

} // namespace vx
