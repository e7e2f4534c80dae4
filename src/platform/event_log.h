#pragma once

#include <QString>
#include <QVariantMap>

namespace vx {

// Where a service records its analytics events; the composition root passes the analytics service.
class EventLog
{
public:
    virtual ~EventLog() = default;
    virtual void logEvent(const QString &name, const QVariantMap &parameters) = 0;
};

} // namespace vx
