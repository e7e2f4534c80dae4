#pragma once

#include "platform/device_identity.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <qcoro/qcorotask.h>

namespace vx {

// What the diagnostics panel reads: the user's role, this machine's identity and the hosts.
class DiagnosticsSources
{
public:
    virtual ~DiagnosticsSources() = default;
    virtual bool isAdminUser() const = 0;
    // Calls back, while context lives, whenever the user's record (and so maybe the role) changed.
    virtual QMetaObject::Connection onUserChanged(QObject *context, std::function<void()> changed) = 0;
    virtual DeviceDescription device() const = 0;
    virtual QString chosenHost() const = 0;
    // The needle pages in use.
    virtual QStringList needlePages() const = 0;
    // The hosts hidden in one needle page; empty on any failure.
    virtual QCoro::Task<QStringList> fetchNeedleHosts(QString page) = 0;
};

} // namespace vx
