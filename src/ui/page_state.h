#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <vector>

namespace vx {

// Base of every page's state object. It creates its resources when it starts and releases
// them all, once, when its view leaves for good: timers are cancelled, subscriptions and
// listeners removed, so nothing of the page runs after it is gone.
class PageState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("PageState is the base of the page states")

    Q_PROPERTY(bool started READ isStarted NOTIFY startedChanged)
    Q_PROPERTY(bool disposed READ isDisposed NOTIFY disposedChanged)

public:
    explicit PageState(QObject *parent = nullptr);
    ~PageState() override;

    bool isStarted() const { return m_started; }
    bool isDisposed() const { return m_disposed; }

    // The start-up step, once, after the view is attached (later calls do nothing).
    Q_INVOKABLE void start();
    // The release step, once; after it no timer of the state fires again.
    Q_INVOKABLE void dispose();

protected:
    // What a page sets up when it starts and what it releases beyond the tracked resources.
    virtual void onStart() {}
    virtual void onDispose() {}

    // A timer owned by the state (one-shot or periodic), cancelled on release.
    QTimer *createTimer(std::chrono::milliseconds interval, bool singleShot,
                        std::function<void()> onTimeout);
    // A subscription to another object's signal, removed on release.
    void trackConnection(QMetaObject::Connection connection);

Q_SIGNALS:
    void startedChanged();
    void disposedChanged();

private:
    bool m_started = false;
    bool m_disposed = false;
    std::vector<QPointer<QTimer>> m_timers;
    std::vector<QMetaObject::Connection> m_connections;
};

// What a page state's constructor takes of its area's collaborators, in its order, as the
// state's `using Takes = ...`: the composition root picks each by type from the area's bundle,
// then passes the route's arguments when the constructor takes them, and the owner.
template <class... Ports>
struct PagePorts
{
};
// The same, where the constructor takes them gathered in one struct (its Roles, its Ports).
template <class Struct, class... Ports>
struct PagePortsIn
{
};

} // namespace vx
