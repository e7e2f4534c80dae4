#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class HostState;

// Starts the host re-check without waiting for it.
class HostRecheckStarter
{
public:
    virtual ~HostRecheckStarter() = default;
    // silent: no dialogs; hostCheckOnly false: with the return to the default brand.
    virtual void startRecheck(bool silent, bool hostCheckOnly) = 0;
};

// The host warnings every page frame shows.
class PageFrameState : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PageFrame)
    QML_SINGLETON

    // No host answered yet although one is set.
    Q_PROPERTY(bool showHostWarning READ showHostWarning NOTIFY changed)
    // The host in use is none of the listed ones.
    Q_PROPERTY(bool showUnlistedHostWarning READ showUnlistedHostWarning NOTIFY changed)

public:
    PageFrameState(const HostState &hosts, HostRecheckStarter &rechecks, QObject *parent = nullptr);
    // The root's page frame state, for QML.
    static PageFrameState *create(QQmlEngine *, QJSEngine *engine);

    bool showHostWarning() const;
    bool showUnlistedHostWarning() const;

    // The red warning: searches the hosts again.
    Q_INVOKABLE void recheckHosts();
    // The unlisted-host warning: searches again and returns to the default brand.
    Q_INVOKABLE void resetToDefaultBrand();

Q_SIGNALS:
    void changed();

private:
    const HostState &m_hosts;
    HostRecheckStarter &m_rechecks;
};

} // namespace vx
