/*
 * Tracks each registration as an entry that goes from pending to ready or failed, and wakes
 * waiting coroutines through m_changed when it does. Factories run detached: runFactory awaits the
 * dependencies, stores the instance, then marks it ready or leaves that to signalReady. The
 * entry's generation tells a late factory whether its registration still stands. Waiters look the
 * entry up again after every wake-up.
 */
#include "core/service_locator.h"

#include "core/async.h"


namespace vx {

ServiceLocator &ServiceLocator::instance()
{
    static ServiceLocator locator;
    return locator;
}

ServiceLocator::Entry &ServiceLocator::replaceEntry(std::type_index type, bool signalsReady)
{
    if (m_entries.contains(type) && !m_allowReassignment)
        throw std::logic_error(std::string("service registered twice: ") + type.name());
    Entry entry;
    entry.signalsReady = signalsReady;
    // Counts up and is not restarted by reset(). If generation 1 is replaced by 2 while its
    // factory runs, the result of 1 no longer matches and is dropped.
    entry.generation = m_nextGeneration++;
    Entry &stored = m_entries[type];
    stored = std::move(entry);
    // A type registered again moves to the end, so m_order holds it once.
    m_order.removeAll(type);
    m_order.append(type);
    return stored;
}

void ServiceLocator::markReady(std::type_index type, quint64 generation)
{
    auto it = m_entries.find(type);
    if (it == m_entries.end() || it->generation != generation)
        return;
    it->ready = true;
    changed();
}

bool ServiceLocator::isReadySync(std::type_index type) const
{
    const auto it = m_entries.constFind(type);
    return it != m_entries.cend() && it->ready;
}

void ServiceLocator::signalReady(std::type_index type)
{
    auto it = m_entries.find(type);
    if (it == m_entries.end())
        return;
    // Readiness signalled before the factory handed over its instance is kept
    // and takes effect as soon as the instance exists.
    it->signalsReady = false;
    // Without an instance yet, runFactory later finds the cleared flag and marks the entry ready
    // itself.
    if (it->instance)
        markReady(type, it->generation);
}

void ServiceLocator::runAsyncFactory(std::type_index type, quint64 generation, TypeList dependsOn,
                                     std::function<QCoro::Task<std::shared_ptr<void>>()> factory)
{
    startDetached(runFactory(type, generation, std::move(dependsOn), std::move(factory)));
}

QCoro::Task<> ServiceLocator::runFactory(std::type_index type, quint64 generation, TypeList dependsOn,
                                         std::function<QCoro::Task<std::shared_ptr<void>>()> factory)
{
    try {
        for (const std::type_index &dep : dependsOn)
            co_await waitReady(dep, true);
        std::shared_ptr<void> made = co_await factory();
        // Looked up afresh because the entry may have been replaced or dropped while the factory
        // was awaited.
        auto it = m_entries.find(type);
        if (it == m_entries.end() || it->generation != generation)
            co_return; // replaced meanwhile
        it->instance = std::move(made);
        if (!it->signalsReady)
            markReady(type, generation);
        else
            changed();
    } catch (...) {
        auto it = m_entries.find(type);
        if (it != m_entries.end() && it->generation == generation) {
            // Stored rather than rethrown, since the task runs detached; waitReady and allReady
            // throw it to their callers.
            it->error = describeCurrentException();
            changed();
        }
    }
}

QCoro::Task<> ServiceLocator::waitReady(std::type_index type, bool awaitRegistration)
{
    for (;;) {
        const auto it = m_entries.constFind(type);
        if (it == m_entries.cend() && awaitRegistration) {
            co_await m_changed.wait();
            continue;
        }
        if (it == m_entries.cend())
            throw std::logic_error(std::string("service not registered: ") + type.name());
        if (it->ready)
            co_return;
        if (!it->error.isEmpty())
            throw std::runtime_error(it->error.toStdString());
        co_await m_changed.wait();
    }
}

QCoro::Task<> ServiceLocator::allReady()
{
    for (;;) {
        bool all = true;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            // One failure throws even while others are pending; an empty registry completes at
            // once.
            if (!it->error.isEmpty())
                throw std::runtime_error(it->error.toStdString());
            all = all && it->ready;
        }
        if (all)
            co_return;
        co_await m_changed.wait();
    }
}

void ServiceLocator::reset()
{
    m_entries.clear();
    m_order.clear();
    // Waiters must wake to see the entries gone: waitReady then throws unless it awaits
    // registration, and allReady completes.
    changed();
}

void ServiceLocator::changed()
{
    m_changed.notifyAll();
}

} // namespace vx
