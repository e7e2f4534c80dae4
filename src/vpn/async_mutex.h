#pragma once

#include <coroutine>
#include <deque>

namespace vx {

// A mutual-exclusion lock for coroutines on one event loop. Waiters are served
// in the order they asked; it is not re-entrant (a holder that asks again waits
// for itself). The lock passes straight to the next waiter on unlock, so nobody
// can overtake a waiter that is about to resume.
class AsyncMutex
{
public:
    class Guard
    {
    public:
        explicit Guard(AsyncMutex *mutex) : m_mutex(mutex) {}
        Guard(Guard &&other) noexcept : m_mutex(other.m_mutex) { other.m_mutex = nullptr; }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        Guard &operator=(Guard &&) = delete;
        ~Guard() { unlock(); }
        void unlock()
        {
            if (m_mutex)
                m_mutex->unlock();
            m_mutex = nullptr;
        }

    private:
        AsyncMutex *m_mutex;
    };

    struct LockAwaiter
    {
        AsyncMutex *mutex;
        bool await_ready() const noexcept
        {
            if (mutex->m_locked)
                return false;
            mutex->m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { mutex->m_waiters.push_back(h); }
        Guard await_resume() const noexcept { return Guard(mutex); }
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // `auto guard = co_await mutex.lock();` holds the lock until the guard ends.
    LockAwaiter lock() { return LockAwaiter{this}; }
    bool tryLock();
    void unlock();

    bool isLocked() const { return m_locked; }
    int waiting() const { return int(m_waiters.size()); }

private:
    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace vx
