#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>

#include <qcoro/qcorotask.h>

#include "core/async.h"

namespace vx {

// Process-wide registry of long-lived services, keyed by type. Registrations may
// complete asynchronously and depend on each other; consumers await readiness
// instead of polling. Registering a type again replaces the earlier entry.
class ServiceLocator : public QObject
{
    Q_OBJECT

public:
    using TypeList = QList<std::type_index>;

    static ServiceLocator &instance();

    void setAllowReassignment(bool allow) { m_allowReassignment = allow; }

    // Plain singleton: ready at once.
    template<class T>
    void registerSingleton(std::shared_ptr<T> service)
    {
        Entry &e = replaceEntry(typeid(T), false);
        e.instance = std::move(service);
        markReady(typeid(T), e.generation);
    }

    // Asynchronous singleton: the factory runs once the listed types are ready.
    // With signalsReady the instance becomes ready only through signalReady<T>().
    template<class T>
    void registerSingletonAsync(std::function<QCoro::Task<std::shared_ptr<T>>()> factory,
                                TypeList dependsOn = {}, bool signalsReady = false)
    {
        Entry &e = replaceEntry(typeid(T), signalsReady);
        runAsyncFactory(typeid(T), e.generation, std::move(dependsOn),
                        [factory = std::move(factory)]() -> QCoro::Task<std::shared_ptr<void>> {
                            std::shared_ptr<T> made = co_await factory();
                            co_return std::static_pointer_cast<void>(made);
                        });
    }

    // Singleton with dependencies: a synchronous factory run once they are ready.
    template<class T>
    void registerSingletonWithDependencies(std::function<std::shared_ptr<T>()> factory,
                                           TypeList dependsOn)
    {
        Entry &e = replaceEntry(typeid(T), false);
        runAsyncFactory(typeid(T), e.generation, std::move(dependsOn),
                        [factory = std::move(factory)]() -> QCoro::Task<std::shared_ptr<void>> {
                            co_return std::static_pointer_cast<void>(factory());
                        });
    }

    template<class T> bool isRegistered() const { return m_entries.contains(typeid(T)); }
    template<class T> bool isReadySync() const { return isReadySync(typeid(T)); }
    bool isReadySync(std::type_index type) const;

    // Completes when the type is ready; throws when its factory failed or it was never registered.
    template<class T> QCoro::Task<> isReady() { return waitReady(typeid(T)); }
    // A dependency may be registered after its dependent: awaitRegistration waits for it.
    QCoro::Task<> waitReady(std::type_index type, bool awaitRegistration = false);

    // Marks a registration made with signalsReady as ready.
    template<class T> void signalReady() { signalReady(typeid(T)); }
    void signalReady(std::type_index type);

    // Completes once every registration is ready; throws when one failed.
    QCoro::Task<> allReady();

    // The instance of a ready (or at least constructed) registration.
    template<class T>
    std::shared_ptr<T> get() const
    {
        const auto it = m_entries.constFind(typeid(T));
        if (it == m_entries.cend() || !it->instance)
            throw std::logic_error(std::string("service not available: ") + typeid(T).name());
        return std::static_pointer_cast<T>(it->instance);
    }

    template<class T>
    std::shared_ptr<T> tryGet() const
    {
        const auto it = m_entries.constFind(typeid(T));
        return it == m_entries.cend() ? nullptr : std::static_pointer_cast<T>(it->instance);
    }

    // Types in the order of their latest registration (diagnostics, tests).
    TypeList registrationOrder() const { return m_order; }

    // Drops every registration (tests).
    void reset();

private:
    struct Entry
    {
        std::shared_ptr<void> instance;
        bool ready = false;
        bool signalsReady = false;
        QString error;
        quint64 generation = 0;
    };

    void changed();
    Entry &replaceEntry(std::type_index type, bool signalsReady);
    void markReady(std::type_index type, quint64 generation);
    void runAsyncFactory(std::type_index type, quint64 generation, TypeList dependsOn,
                         std::function<QCoro::Task<std::shared_ptr<void>>()> factory);
    QCoro::Task<> runFactory(std::type_index type, quint64 generation, TypeList dependsOn,
                             std::function<QCoro::Task<std::shared_ptr<void>>()> factory);

    QHash<std::type_index, Entry> m_entries;
    TypeList m_order;
    Notifier m_changed;
    quint64 m_nextGeneration = 1;
    bool m_allowReassignment = true;
};

} // namespace vx
