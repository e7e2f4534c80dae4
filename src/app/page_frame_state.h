#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vx {

class HostState;

// The host warning every page frame shows.
class PageFrameState : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PageFrame)
    QML_SINGLETON

    // No host answered yet although one is set.
    Q_PROPERTY(bool showHostWarning READ showHostWarning NOTIFY changed)

public:
    explicit PageFrameState(const HostState &hosts, QObject *parent = nullptr);
    // The root's page frame state, for QML.
    static PageFrameState *create(QQmlEngine *, QJSEngine *engine);

    bool showHostWarning() const;

Q_SIGNALS:
    void changed();

private:
    const HostState &m_hosts;
};

} // namespace vx
