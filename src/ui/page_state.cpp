/*
 * Takes a page through a one-way life: started at most once, disposed at most once, never
 * restarted. Timers and connections registered through the helpers are released by dispose(), or
 * by the destructor if that never ran. Registering one after disposal is allowed; it is stopped or
 * disconnected at once.
 */
#include "ui/page_state.h"

namespace vx {

PageState::PageState(QObject *parent) : QObject(parent) {}

PageState::~PageState()
{
    // Subclasses have released their own parts in their destructors; the tracked ones go here.
    if (!m_disposed) {
        // onDispose() is not called here, as a virtual call from this destructor would no longer
        // reach the subclass.
        m_disposed = true;
        for (auto &timer : m_timers)
            if (timer)
                timer->stop();
        for (const auto &c : m_connections)
            QObject::disconnect(c);
    }
}

void PageState::start()
{
    if (m_started || m_disposed)
        return;
    // Set before onStart(), so a nested start() returns at once.
    m_started = true;
    onStart();
    Q_EMIT startedChanged();
}

void PageState::dispose()
{
    if (m_disposed)
        return;
    // Set before onDispose(), so a nested dispose() returns and timeouts during the release do
    // nothing.
    m_disposed = true;
    onDispose();
    // Only timers that were made are cancelled; an empty slot needs nothing.
    for (auto &timer : m_timers) {
        if (timer) {
            timer->stop();
            // Deferred because dispose() may be running inside this very timer's timeout handler.
            timer->deleteLater();
        }
    }
    m_timers.clear();
    for (const auto &c : m_connections)
        QObject::disconnect(c);
    m_connections.clear();
    Q_EMIT disposedChanged();
}

QTimer *PageState::createTimer(std::chrono::milliseconds interval, bool singleShot,
                               std::function<void()> onTimeout)
{
    auto *timer = new QTimer(this);
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    // The flag also covers a timer restarted through a kept pointer after disposal.
    connect(timer, &QTimer::timeout, this, [this, fn = std::move(onTimeout)] {
        if (!m_disposed && fn)
            fn();
    });
    m_timers.push_back(timer);
    if (m_disposed)
        timer->stop();
    return timer;
}

void PageState::trackConnection(QMetaObject::Connection connection)
{
    if (m_disposed) {
        QObject::disconnect(connection);
        return;
    }
    m_connections.push_back(connection);
}

} // namespace vx
