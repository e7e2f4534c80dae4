#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace vx {

// The two host warnings every page frame shows, and what pressing them starts.
class PageFrameState : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(PageFrame)
    QML_SINGLETON

    // No host answered yet although one is set: offer a host re-check.
    Q_PROPERTY(bool showHostWarning READ showHostWarning NOTIFY changed)
    // The host in use is not one of the listed hosts: offer the brand reset.
    Q_PROPERTY(bool showUnlistedWarning READ showUnlistedWarning NOTIFY changed)

public:
    static PageFrameState *instance();
    static PageFrameState *create(QQmlEngine *, QJSEngine *);

    bool showHostWarning() const;
    bool showUnlistedWarning() const;

    Q_INVOKABLE void recheckHosts(bool hostCheckOnly = true);

    // Seams of the host module: whether the chosen host is listed (true until it says so),
    // and the host re-check with its "host check only" option.
    static void setChosenHostListedSeam(std::function<bool()> seam);
    static void setRecheckHostsSeam(std::function<void(bool hostCheckOnly)> seam);
    // The host module calls this when the listed state changes.
    Q_INVOKABLE void notifyHostStateChanged();

Q_SIGNALS:
    void changed();

private:
    PageFrameState();
};

} // namespace vx
